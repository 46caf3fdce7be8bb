// The "Face library" tab of the caption workspace: the reference photo uploader, the team list
// card when the plan allows it, and the face library panel; each change reloads the library.
import { useEffect, useRef } from "preact/hooks";
import type { CaptionSession } from "./captionRequests";
import { canImportTeamLists, canUseTextNumberRecognition, type Config, type PlanAccess } from "./configRules";
import { FaceLibraryPanel, type CaptionGroup, type LibraryPerson } from "./FaceLibraryPanel";
import { ReferenceUploader } from "./ReferenceUploader";
import { TeamListCard } from "./TeamListCard";
import "./faceLibrary.css";

export interface FaceLibraryTabProps {
  session: CaptionSession;
  config: Config | null;
  planAccess: PlanAccess;
  people: LibraryPerson[];
  groups: CaptionGroup[];
  search: string;
  onSearch(text: string): void;
  onReload(): Promise<void>;
}

export function FaceLibraryTab(props: FaceLibraryTabProps) {
  const textNumber = canUseTextNumberRecognition(props.planAccess);
  const first = useRef(true);
  // A new search text asks the service again for the people matching it.
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    void props.onReload();
  }, [props.search]);
  const shared = { session: props.session, planAccess: props.planAccess, people: props.people, groups: props.groups, onRefresh: props.onReload };
  return (
    <div class="face-library-tab">
      <ReferenceUploader {...shared} config={props.config} />
      {canImportTeamLists(props.planAccess) ? <TeamListCard {...shared} /> : null}
      <FaceLibraryPanel {...shared} search={props.search} onSearch={props.onSearch} textNumberAllowed={textNumber} />
    </div>
  );
}
