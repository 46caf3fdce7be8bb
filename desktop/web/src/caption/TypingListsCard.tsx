// The settings card "Code Replacement and Autocomplete": the completion trigger, and the name
// and code lists imported from files on this Mac, each with reload and clear.
import { useState } from "preact/hooks";
import { chooseFile, type ChooseFileOptions } from "../app/desktopServices";
import { confirmDialog } from "./confirmDialog";
import type { TypingLists } from "./typingListFiles";
import { pageTypingLists, useTypingLists, type ImportResult, type ListKind, type TypingListService } from "./typingLists";

export interface TypingListsCardProps {
  service?: TypingListService;
  choose?: (options: ChooseFileOptions) => Promise<string | null>;
  confirm?: (message: string) => Promise<boolean>;
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

const words: Record<ListKind, { one: string; skipped: string; removed: string; question: string; dialog: ChooseFileOptions }> = {
  names: {
    one: "name",
    skipped: " Skipped {k} blank or repeated lines.",
    removed: "Autocomplete list removed.",
    question: "Remove the autocomplete list from this Mac?",
    dialog: { title: "Choose an autocomplete list", filterName: "Text", extensions: ["txt", "text"] },
  },
  codes: {
    one: "code",
    skipped: " Skipped {k} blank, repeated, or unusable codes.",
    removed: "Code list removed.",
    question: "Remove the code list from this Mac?",
    dialog: { title: "Choose a code list", filterName: "Code list", extensions: ["csv", "tsv", "txt", "text"] },
  },
};

export function importSuccessText(kind: ListKind, verb: "Imported" | "Reloaded", result: ImportResult): string {
  const file = (kind === "names" ? result.lists.phraseFile : result.lists.codeFile) || "the file";
  const skipped = result.skipped > 0 ? words[kind].skipped.replace("{k}", String(result.skipped)) : "";
  return `${verb} ${plural(result.kept, words[kind].one)} from ${file}.${skipped}`;
}

export function listStatusText(kind: ListKind, lists: TypingLists): string {
  const count = kind === "names" ? lists.phrases.length : lists.codes.length;
  const file = kind === "names" ? lists.phraseFile : lists.codeFile;
  if (count === 0) return kind === "names" ? "No names imported" : "No codes imported";
  return `${plural(count, words[kind].one)}${file ? ` from ${file}` : ""}`;
}

export function TypingListsCard(props: TypingListsCardProps) {
  const service = props.service ?? pageTypingLists();
  const choose = props.choose ?? chooseFile;
  const confirm = props.confirm ?? ((message: string) => confirmDialog(message));
  const lists = useTypingLists(service);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  async function run(action: () => Promise<string | null>): Promise<void> {
    setBusy(true);
    try {
      const text = await action();
      if (text !== null) {
        setError(null);
        setNotice(text);
      }
    } catch (failure) {
      setNotice(null);
      setError((failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "") || "Could not update the list");
    } finally {
      setBusy(false);
    }
  }

  const importList = (kind: ListKind) =>
    run(async () => {
      const path = await choose(words[kind].dialog);
      if (!path) return null;
      const result = kind === "names" ? await service.importNameList(path) : await service.importCodeList(path);
      return importSuccessText(kind, "Imported", result);
    });
  const reload = (kind: ListKind) => run(async () => importSuccessText(kind, "Reloaded", await service.reloadTypingList(kind)));
  const clear = (kind: ListKind) =>
    run(async () => {
      if (!(await confirm(words[kind].question))) return null;
      await service.clearTypingList(kind);
      return words[kind].removed;
    });

  const listBlock = (kind: ListKind, heading: string, help: string, importLabel: string) => {
    const path = kind === "names" ? lists.phrasePath : lists.codePath;
    const count = kind === "names" ? lists.phrases.length : lists.codes.length;
    return (
      <div class="st-typing-list" data-typing-list={kind}>
        <h4>{heading}</h4>
        <p class="st-note">{help}</p>
        <p class="st-typing-status" data-typing-status={kind}>{listStatusText(kind, lists)}</p>
        <div class="st-buttons">
          <button type="button" data-typing-import={kind} disabled={busy} onClick={() => void importList(kind)}>{importLabel}</button>
          <button type="button" data-typing-reload={kind} disabled={busy || !path} onClick={() => void reload(kind)}>Reload</button>
          <button type="button" data-typing-clear={kind} disabled={busy || count === 0} onClick={() => void clear(kind)}>Clear</button>
        </div>
      </div>
    );
  };

  return (
    <div class="st-typing" data-typing-card="">
      <h3>Code Replacement and Autocomplete</h3>
      <p class="st-note">
        Type / and a code, then space, to insert the full text. AI-caption shorthand codes are included while you are signed in. If the same code is in a file, the file is used. A name list suggests matches after the number of characters below. Enter or Tab inserts the highlighted name.
      </p>
      {error ? <p class="st-error" data-typing-error="">{error}</p> : notice ? <p class="st-note st-notice" data-typing-notice="">{notice}</p> : null}
      <div class="st-field">
        <span>Suggest a name after</span>
        <div class="st-segmented" role="radiogroup" aria-label="Characters before a name is suggested">
          {([2, 3, 4] as const).map((n) => (
            <label key={n}>
              <input type="radio" name="typing-trigger" value={n} checked={lists.trigger === n} disabled={busy} onChange={() => void run(async () => (await service.setCompletionTrigger(n), null))} />
              {`${n} characters`}
            </label>
          ))}
        </div>
      </div>
      {listBlock("names", "Autocomplete", "A text file with one name on each line. Import replaces the copy stored in this app.", "Import names")}
      {listBlock(
        "codes",
        "Code replacement",
        "A CSV, TSV, or tab-separated text file. The code is the first column and the text is the second. A code starts with a letter and uses only letters and numbers.",
        "Import codes",
      )}
    </div>
  );
}
