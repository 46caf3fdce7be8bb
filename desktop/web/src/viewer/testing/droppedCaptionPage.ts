// Test-only: photos dropped for captioning from a page of the built interface. The browser test
// bundles this file and adds it to a signed-in main window; the app's build never includes it.
import { pageSession } from "../../app/testing/pageSession";
import { sendDroppedForCaption } from "../droppedForCaption";

const { signedIn } = pageSession();

(window as unknown as { __dropForCaption: (paths: string[]) => Promise<string> }).__dropForCaption = async (paths) =>
  sendDroppedForCaption(await signedIn(), paths);
