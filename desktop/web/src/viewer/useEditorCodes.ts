// The shorthand codes and name completions of the metadata editor: the service's code
// replacements with the typing lists' codes, and the typing lists' names.
import { useEffect, useMemo, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { loadCodeReplacements } from "../caption/captionLibrary";
import { mergeShorthandTables, toShorthandTable, typingListShorthandTable, type ShorthandEntry, type ShorthandTable } from "../caption/shorthandCodes";
import { useTypingLists } from "../caption/typingLists";

export function useEditorCodes(user: Session | null): { table: ShorthandTable; names: readonly string[] } {
  const lists = useTypingLists();
  const [serviceCodes, setServiceCodes] = useState<ShorthandTable | null>(null);
  useEffect(() => {
    let live = true;
    setServiceCodes(null);
    if (user)
      void loadCodeReplacements(user).then(
        (rows) => live && setServiceCodes(toShorthandTable(rows as Partial<ShorthandEntry>[])),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [user?.username, user?.serverUrl, lists]);
  const table = useMemo(() => mergeShorthandTables(serviceCodes, typingListShorthandTable(lists.codes)), [serviceCodes, lists]);
  return { table, names: lists.phrases };
}
