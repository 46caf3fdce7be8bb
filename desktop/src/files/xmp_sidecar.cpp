/*
 * Turns a map of metadata fields into an XMP packet and saves it in one of two ways. Where nothing
 * exists at the path, the text is built in memory from a fixed head, one element for each known
 * field present and a fixed tail, then written to a newly created file. Where a file exists, or
 * appears between the look and the creation, the fields go to ExifTool as arguments instead.
 * Failures come back as sentences in the error string, and no state is kept between calls.
 */
#include "files/xmp_sidecar.hpp"

#include "files/file_basics.hpp"
#include "files/file_names.hpp"
#include "files/metadata_fields.hpp"
#include "files/text_forms.hpp"
#include "platform/errors.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace fl::files {

namespace {

// How a value is wrapped: Plain puts the escaped text straight into the element, Alternative into
// an rdf:Alt with a single x-default entry, and Bag splits it with list_items into one rdf:li per
// item.
enum class Form { Plain, Alternative, Bag };

struct SidecarElement {
    std::string_view key;
    std::string_view alias;  // used only when the key itself is absent
    std::string_view element;
    Form form;
};

// The order here is the order of the elements in the packet. A prefix used here must be declared
// in kPacketHead, or namespace-aware XML readers will reject the sidecar.
constexpr std::array<SidecarElement, 18> kElements{{
    {"caption", "description", "dc:description", Form::Alternative},
    {"title", "", "dc:title", Form::Alternative},
    {"headline", "", "photoshop:Headline", Form::Plain},
    {"keywords", "", "dc:subject", Form::Bag},
    {"credit", "photographer", "photoshop:Credit", Form::Plain},
    {"creator", "", "dc:creator", Form::Bag},
    {"copyright", "", "dc:rights", Form::Alternative},
    {"event", "", "Iptc4xmpCore:Event", Form::Plain},
    {"location", "", "Iptc4xmpCore:Location", Form::Plain},
    {"instructions", "", "photoshop:Instructions", Form::Plain},
    {"city", "", "photoshop:City", Form::Plain},
    {"state", "", "photoshop:State", Form::Plain},
    {"country", "", "photoshop:Country", Form::Plain},
    {"transref", "", "photoshop:TransmissionReference", Form::Plain},
    {"category", "", "photoshop:Category", Form::Plain},
    {"source", "", "photoshop:Source", Form::Plain},
    {"captionWriter", "", "photoshop:CaptionWriter", Form::Plain},
    {"personInImage", "personality", "Iptc4xmpExt:PersonInImage", Form::Bag},
}};

// Ends with rdf:Description still open, so the elements follow directly and kPacketTail closes the
// tags in reverse order.
constexpr std::string_view kPacketHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "   xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "   xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
    "   xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">";

constexpr std::string_view kPacketTail =
    "</rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

// XML 1.0 allows tab, line feed, carriage return and everything from U+0020 except U+FFFE and
// U+FFFF (surrogates cannot occur in valid UTF-8).
bool allowed_in_xml(std::string_view text, std::size_t at, std::size_t& length) {
    // The unsigned cast matters: where char is signed, the bytes of multi-byte characters would be
    // negative and caught by the test against 0x20.
    const auto c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF, so masking the last bit of the third byte matches
    // both. The length of 3 makes the caller drop the whole character instead of leaving two stray
    // bytes.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[at + 2]) & 0xFEU) == 0xBE) {
        length = 3;
        return false;
    }
    return true;
}

std::string element_text(const SidecarElement& element, std::string_view value) {
    std::string out = "<" + std::string{element.element} + ">";
    if (element.form == Form::Plain) {
        out += xml_escape(value);
    } else if (element.form == Form::Alternative) {
        out += "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escape(value) + "</rdf:li></rdf:Alt>";
    } else {
        out += "<rdf:Bag>";
        for (const auto& item : list_items(value)) out += "<rdf:li>" + xml_escape(item) + "</rdf:li>";
        out += "</rdf:Bag>";
    }
    return out + "</" + std::string{element.element} + ">";
}

std::string joined_keys(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& key : keys) joined += (joined.empty() ? "" : ", ") + key;
    return joined;
}

}  // namespace

std::string xml_escape(std::string_view text) {
    // allowed_in_xml takes valid UTF-8 for granted, so the text goes through lossy_utf8 first.
    const auto valid = lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t length = 1;
        if (!allowed_in_xml(valid, i, length)) {
            i += length;
            continue;
        }
        switch (valid[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += valid[i];
        }
        ++i;
    }
    return out;
}

std::string xmp_sidecar_text(const FieldMap& fields) {
    std::string text{kPacketHead};
    for (const auto& element : kElements) {
        auto found = fields.find(std::string{element.key});
        // A key present with an empty value still wins over its alias. With "credit" missing and
        // "photographer" set to "Staff", photoshop:Credit holds "Staff".
        if (found == fields.end() && !element.alias.empty()) found = fields.find(std::string{element.alias});
        if (found != fields.end()) text += element_text(element, found->second);
    }
    text += kPacketTail;
    return text;
}

std::expected<SidecarWrite, std::string> write_xmp_sidecar(const std::filesystem::path& path, const FieldMap& fields) {
    // The keys are checked before the file is created, so a refusal leaves nothing on disk and
    // names every refused key at once.
    std::vector<std::string> refused;
    for (const auto& [key, value] : fields)
        if (!is_sidecar_field(key)) refused.push_back(key);
    if (!refused.empty()) return failure("Could not save " + joined_keys(refused) + " without exiftool.");
    const auto text = xmp_sidecar_text(fields);
    // Created exclusively: a file that appeared since the caller looked is updated, not replaced.
    platform::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!fd) {
        // Under O_EXCL a symbolic link at the path, even a dangling one, also ends here.
        if (errno == EEXIST) return SidecarWrite::AlreadyThere;
        return failure("Could not write XMP sidecar: " + platform::errno_text(errno));
    }
    std::string_view left = text;
    // write may take only part of the text, so left shrinks by the count written until nothing
    // remains.
    while (!left.empty()) {
        const ssize_t wrote = ::write(fd.get(), left.data(), left.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            // Saved first because unlink can overwrite errno. Removing the partial file matters
            // too: the next save would otherwise find it and try to update a broken packet.
            const int error = errno;
            ::unlink(path.c_str());
            return failure("Could not write XMP sidecar: " + platform::errno_text(error));
        }
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return SidecarWrite::Written;
}

std::expected<void, std::string> update_xmp_with_exiftool(ExifTool& tool, const std::filesystem::path& path,
                                                          const FieldMap& fields) {
    // -overwrite_original stops ExifTool from leaving a backup copy beside the file, and -P
    // preserves the file's modification time.
    std::vector<std::string> args{"-overwrite_original", "-P", "-charset", "iptc=UTF8"};
    const auto fixed = args.size();
    for (const auto& [key, value] : fields)
        for (auto& arg : exiftool_field_args(key, value)) args.push_back(std::move(arg));
    // An unchanged count means that no field produced an argument, so ExifTool is not started with
    // options alone.
    if (args.size() == fixed) return failure("Add some metadata before saving an XMP file.");
    args.push_back(path.native());
    auto run = tool.run(args);
    if (!run) return failure("Could not update the XMP file: " + platform::errno_text(run.error().error));
    if (run->status != 0)
        return failure("Could not update the XMP file: " + std::string{trim_unicode(lossy_utf8(run->errors))});
    return {};
}

std::expected<void, std::string> write_or_update_sidecar(ExifTool& tool, const std::filesystem::path& path,
                                                         const FieldMap& fields) {
    // Only a first look: a file can still appear before the exclusive create, which then reports
    // AlreadyThere and leads to the same update. The is_sidecar_field check applies only to the
    // creating branch.
    if (taken_following_links(path)) return update_xmp_with_exiftool(tool, path, fields);
    auto written = write_xmp_sidecar(path, fields);
    if (!written) return failure(written.error());
    if (*written == SidecarWrite::AlreadyThere) return update_xmp_with_exiftool(tool, path, fields);
    return {};
}

}  // namespace fl::files
