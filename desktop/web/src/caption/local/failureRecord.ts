// A failure of the local caption watch as the workspace lists it: the transfer failure
// classifier's code and words, told as a caption failure rather than a download one.
import { explainDownloadFailure } from "../../app/downloadFailure";
import type { WatchFailure } from "../../storage/watchFailure";

export type LocalCaptionFailure = WatchFailure;

const unavailable = {
  title: "Storage temporarily unavailable",
  explanation: "The app could not reach Storage to send the photo for captioning. It will retry on the next check.",
};

export function localCaptionFailure(facts: { name: string; path: string; message: string }, at: number): LocalCaptionFailure {
  const explained = explainDownloadFailure(facts.message);
  const passing = explained.code === 502 || explained.code === 503;
  return {
    id: `local-caption:${facts.path || facts.name}:${at}`,
    name: facts.name,
    path: facts.path,
    message: facts.message,
    code: explained.code,
    title: passing ? unavailable.title : explained.title.replace(/download/gi, (word) => (word[0] === "D" ? "Caption" : "caption")),
    explanation: passing ? unavailable.explanation : explained.explanation,
    at,
  };
}
