/*
 * Checks the conversions between metadata fields and the texts that carry them, without starting
 * ExifTool or touching a file. On the way out, a field key and value become ExifTool arguments, an
 * argument becomes a line ExifTool can read, and a map of fields becomes sidecar XML. On the way
 * in, ExifTool's JSON becomes photo info, and a sidecar's info fills what the photo lacks. The
 * character set check and the base64 decoder work on raw bytes and are tested on their own.
 */
#include "files/exiftool_args.hpp"
#include "files/exiftool_tags.hpp"
#include "files/iptc_charset.hpp"
#include "files/metadata_fields.hpp"
#include "files/strict_base64.hpp"
#include "files/xmp_sidecar.hpp"

#include <gtest/gtest.h>

namespace fl::files {
namespace {

using Args = std::vector<std::string>;

TEST(FieldArgs, EachKindWritesItsTags) {
    struct Case {
        std::string key, value;
        Args args;
    };
    // Most of the care is in lists and blanks. Keywords are split at commas, trimmed and stripped
    // of empties, so " one ,, two " gives two arguments per tag. With none left, one empty
    // assignment per tag clears it. A creator is not split, so "Doe, Jane" stays one name. "True"
    // sets the tag but "TRUE" does not, and width yields no arguments at all.
    const std::vector<Case> cases{
        {"caption", "a, b", {"-IPTC:Caption-Abstract=a, b", "-XMP-dc:Description=a, b"}},
        {"creator", "Doe, Jane", {"-IPTC:By-line=Doe, Jane", "-XMP-dc:Creator=Doe, Jane"}},
        {"keywords", " one ,, two ", {"-IPTC:Keywords=one", "-IPTC:Keywords=two", "-XMP-dc:Subject=one", "-XMP-dc:Subject=two"}},
        {"keywords", " , ,", {"-IPTC:Keywords=", "-XMP-dc:Subject="}},
        {"personality", "Ann", {"-XMP-iptcExt:PersonInImage=Ann"}},
        {"headline", "", {"-IPTC:Headline=", "-XMP-photoshop:Headline="}},
        {"rating", "3", {"-XMP-xmp:Rating=3", "-EXIF:Rating=3", "-PhotoMechanic:Rating=3"}},
        {"tagged", "True", {"-XMP-photomech:Tagged=Yes", "-PhotoMechanic:Tagged=Yes"}},
        {"tagged", "TRUE", {"-XMP-photomech:Tagged=No", "-PhotoMechanic:Tagged=No"}},
        {"width", "100", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        EXPECT_EQ(exiftool_field_args(c.key, c.value), c.args);
    }
    EXPECT_EQ(metadata_fields().size(), 25U);
    for (const char* key : {"caption", "description", "personality", "photographer", "captionWriter"})
        EXPECT_TRUE(is_sidecar_field(key)) << key;
    // These keys cannot go into a sidecar. The four marks need ExifTool, and width is not written
    // by either route.
    for (const char* key : {"rating", "label", "colorClass", "tagged", "width"}) EXPECT_FALSE(is_sidecar_field(key)) << key;
}

TEST(ArgumentLines, PlainWhenSafeCStringWhenNeededNoneWhenImpossible) {
    struct Case {
        std::string arg;
        std::optional<std::string> line;
    };
    // A plain line is used where it survives as it is. A line break, a space at the start of the
    // value or of the line, a leading "#" and an empty argument call for the #[CSTR] form, which
    // then also escapes quotes, backslashes and tabs. Without such a reason those three stay as
    // they are. A "$" is fine in a plain line, but together with a line break there is no usable
    // form, and a NUL has none either.
    const std::vector<Case> cases{
        {"-json", "-json"},
        {"/photos/a b.jpg", "/photos/a b.jpg"},
        {"-XMP-dc:Description=cost $5", "-XMP-dc:Description=cost $5"},
        {"-XMP-dc:Description= lead", "#[CSTR]-XMP-dc:Description= lead"},
        {"-XMP-dc:Description=a\n-o\n/x", "#[CSTR]-XMP-dc:Description=a\\n-o\\n/x"},
        {"-XMP-dc:Description=q\"\\\t", "-XMP-dc:Description=q\"\\\t"},
        {"-XMP-dc:Description= q\"\\\t", "#[CSTR]-XMP-dc:Description= q\\\"\\\\\\t"},
        {"#not a comment", "#[CSTR]#not a comment"},
        {"  lead", "#[CSTR]  lead"},
        {"", "#[CSTR]"},
        {"-XMP-dc:Description=a\n$HOME", std::nullopt},
        {std::string{"a\0b", 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(argument_line(c.arg), c.line);
    }
}

TEST(TagLookups, ValueTextAndGroups) {
    const auto object = Json::parse(R"j({
        "SourceFile": "/p/a.jpg", "XMP-photomech:Tagged": "No", "PhotoMechanic:Tagged": "True",
        "XMP-xmp:Rating": 0, "PhotoMechanic:Rating": "x", "EXIF:Rating": 2.9,
        "XMP-photomech:ColorClass": 0, "PhotoMechanic:ColorClass (1)": "0", "XMP-xmp:ColorLabel": 6,
        "IPTC:Caption-Abstract": "   ", "XMP-dc:Description": " Shore ",
        "IPTC:By-line": ["Doe, Jane", "", "Roe"], "XMP-dc:Subject": ["", "x", "y"],
        "ExifIFD:DateTimeOriginal": "2024:05:01 10:00:00", "Flag": true})j");
    EXPECT_EQ(value_text(object["Flag"]), "true");
    EXPECT_EQ(value_text(object["EXIF:Rating"]), "2.9");
    // A list yields its first entry that is not empty, here the second one.
    EXPECT_EQ(value_text(object["XMP-dc:Subject"]), "x");
    EXPECT_EQ(value_text(Json{}), std::nullopt);
    const auto info = photo_info_from_exiftool(object).value();
    EXPECT_EQ(info.path, "/p/a.jpg");
    // XMP's 0 counts as unset and "x" is no number, so the EXIF value 2.9 is used and cut to 2.
    EXPECT_EQ(info.rating, 2);
    // Both colour classes are 0, so the colour label decides, and label 6 gives class 1.
    EXPECT_EQ(info.color_class, 1);
    // One group saying "True" is enough, even though the other says "No".
    EXPECT_TRUE(info.tagged);
    // The IPTC caption is only blanks and is passed over. The XMP one is used after trimming.
    EXPECT_EQ(info.caption, "Shore");
    // Here the list is joined whole with its empty entry left out, unlike value_text, which takes
    // a single entry.
    EXPECT_EQ(info.creator, "Doe, Jane, Roe");
    EXPECT_EQ(info.keywords, "x, y");
    EXPECT_EQ(info.captured_at, "2024:05:01 10:00:00");
    // Without a source path the info could not be matched to a photo, so there is no result.
    EXPECT_FALSE(photo_info_from_exiftool(Json::parse(R"({"SourceFile": ""})")).has_value());
}

TEST(TagLookups, RatingsAndColourLabels) {
    struct Case {
        std::string json;
        std::int32_t rating, color_class;
    };
    // A rating of -1 is kept, while "0" gives way to a later tag's 4. Label 10 has no class and
    // gives 0. A set colour class beats a label, and label 9 gives class 8 even when its key is in
    // lower case.
    const std::vector<Case> cases{
        {R"({"XMP-xmp:Rating": -1})", -1, 0},
        {R"({"XMP-xmp:Rating": "0", "Rating": 4})", 4, 0},
        {R"({"ColorLabel": 10})", 0, 0},
        {R"({"XMP-x:ColorLabel": 3, "XMP-photomech:ColorClass": 5})", 0, 5},
        {R"({"xmp-x:colorlabel": 9})", 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto object = Json::parse(c.json);
        object["SourceFile"] = "/a.jpg";
        const auto info = photo_info_from_exiftool(object).value();
        EXPECT_EQ(info.rating, c.rating);
        EXPECT_EQ(info.color_class, c.color_class);
    }
}

// Text of nothing but blanks counts as a gap, so the caption is filled, and the sidecar's text
// arrives untrimmed. The city has real text and stays Bern.
TEST(Sidecar, GapsFromTheSidecarNeverOverwriteThePhoto) {
    LocalPhotoInfo photo;
    photo.caption = " ";
    photo.city = "Bern";
    LocalPhotoInfo sidecar;
    sidecar.rating = 3;
    sidecar.color_class = 2;
    sidecar.tagged = true;
    sidecar.label = "Red";
    sidecar.caption = " From sidecar";
    sidecar.city = "Basel";
    fill_gaps_from_sidecar(photo, sidecar);
    EXPECT_EQ(photo.caption, " From sidecar");
    EXPECT_EQ(photo.city, "Bern");
    EXPECT_EQ(photo.rating, 3);
    EXPECT_EQ(photo.label, "Red");
    EXPECT_TRUE(photo.tagged);
}

TEST(XmlEscape, EntitiesOnceAndForbiddenCharactersDropped) {
    // Input is taken as raw text: "&lt;" becomes "&amp;lt;", so it reads back exactly as typed.
    // Single quotes need no entity.
    EXPECT_EQ(xml_escape("a & b &lt; \"c\" 'd' <e>"), "a &amp; b &amp;lt; &quot;c&quot; 'd' &lt;e&gt;");
    // The length is given because the text holds a NUL, which would otherwise end it early. The
    // bell, the NUL and U+FFFE are not allowed in XML and vanish, while the tab stays.
    EXPECT_EQ(xml_escape(std::string{"bell\x07 nul\0 tab\t\xef\xbf\xbe.", 20}), "bell nul tab\t.");
}

// The whole text is compared, so any change of spacing shows. The fields sit on the eighth line,
// straight after the opening tag's bracket and before its end tag.
TEST(SidecarText, ElevenLinesWithTheBodyBeforeTheDescriptionEnd) {
    const auto text = xmp_sidecar_text({{"caption", "Fish & Chips"}});
    EXPECT_EQ(text,
              "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\"\n"
              "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
              "   xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
              "   xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\"\n"
              "   xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\">"
              "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Fish &amp; Chips</rdf:li></rdf:Alt>"
              "</dc:description></rdf:Description>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>\n");
}

TEST(SidecarText, AliasesOnlyWhenTheKeyIsAbsentAndBagsSplit) {
    // Cuts out only the fields. The search text ends the last namespace line and is 13 characters
    // long, so adding 13 lands just past the bracket.
    const auto body = [](const FieldMap& fields) {
        const auto text = xmp_sidecar_text(fields);
        const auto start = text.find("2008-02-29/\">") + 13;
        return text.substr(start, text.find("</rdf:Description>") - start);
    };
    EXPECT_EQ(body({{"caption", "c"}, {"description", "d"}}),
              "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">c</rdf:li></rdf:Alt></dc:description>");
    // The key's presence decides, not its value: an empty credit still keeps photographer from
    // standing in for it.
    EXPECT_EQ(body({{"credit", ""}, {"photographer", "P"}}), "<photoshop:Credit></photoshop:Credit>");
    // In a sidecar the creator is split at commas just like keywords, so "Doe, Jane" becomes two
    // entries, unlike in the ExifTool arguments.
    EXPECT_EQ(body({{"keywords", "a,, b ,c "}, {"creator", "Doe, Jane"}}),
              "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li><rdf:li>c</rdf:li></rdf:Bag></dc:subject>"
              "<dc:creator><rdf:Bag><rdf:li>Doe</rdf:li><rdf:li>Jane</rdf:li></rdf:Bag></dc:creator>");
    EXPECT_EQ(body({}), "");
}

// Builds one IPTC dataset: the marker 1C, record, number, a two-byte length with the high byte
// first, then the value. A four-byte value gets 00 04. Values must stay below 32768 bytes, as a
// set high bit means an extended length.
std::string dataset(int record, int number, std::string_view value) {
    std::string out{"\x1c"};
    out += static_cast<char>(record);
    out += static_cast<char>(number);
    out += static_cast<char>(value.size() >> 8U);
    out += static_cast<char>(value.size() & 0xFFU);
    return out + std::string{value};
}

// Dataset 1:90 carries the character set mark. ESC % G means UTF-8 and decides even when the text,
// like the lone E9 here, is not valid UTF-8. Without a mark the bytes are judged: C3 A9 is valid
// UTF-8, a lone E9 is not and counts as legacy.
TEST(IptcCharset, JudgesMarkedUnmarkedAndLegacyBlocks) {
    const auto version = dataset(2, 0, std::string{"\x00\x04", 2});
    EXPECT_EQ(judge_iptc_charset(""), IptcCharset::None);
    EXPECT_EQ(judge_iptc_charset(version + dataset(2, 120, "Caf\xc3\xa9")), IptcCharset::Utf8);
    EXPECT_EQ(judge_iptc_charset(version + dataset(2, 120, "Caf\xe9")), IptcCharset::Legacy);
    EXPECT_EQ(judge_iptc_charset(dataset(1, 90, "\x1b%G") + dataset(2, 120, "Caf\xe9")), IptcCharset::MarkedUtf8);
    EXPECT_EQ(judge_iptc_charset(dataset(1, 90, "\x1b.A") + dataset(2, 120, "x")), IptcCharset::MarkedOther);
    // A length past the end stops the walk at the last whole dataset.
    EXPECT_EQ(judge_iptc_charset(dataset(2, 120, "ok") + std::string{"\x1c\x02\x78\x7f\xff" "abc", 8}), IptcCharset::Utf8);
    // An extended length (high bit set) counts the bytes of the real length.
    const std::string extended = std::string{"\x1c\x02\x78\x80\x02\x00\x03", 7} + "\xe9\xe9\xe9";
    // 80 02 says that the length takes two bytes, and 00 03 is that length. Only a walk that reads
    // both reaches the three E9 bytes, which are not valid UTF-8.
    EXPECT_EQ(judge_iptc_charset(extended), IptcCharset::Legacy);
}

TEST(StrictBase64, CanonicalPaddedTextOnly) {
    EXPECT_EQ(decode_base64_strict("").value(), "");
    EXPECT_EQ(decode_base64_strict("YQ==").value(), "a");
    EXPECT_EQ(decode_base64_strict("YWI=").value(), "ab");
    EXPECT_EQ(decode_base64_strict("YWJj").value(), "abc");
    // Besides missing, misplaced or excess padding, a line break and the URL-safe "-", this
    // refuses text with stray bits. "YR==" would give the same byte as "YQ==", but its unused low
    // bits are not zero, and "YWJ=" fails likewise. Each value thus has exactly one accepted
    // spelling.
    for (const char* bad : {"YQ", "YR==", "YWJ=", "Y===", "====", "YQ==YQ==", "YW\nJj", "YWJ-", "YQ=A"})
        EXPECT_FALSE(decode_base64_strict(bad).has_value()) << bad;
}

}  // namespace
}  // namespace fl::files
