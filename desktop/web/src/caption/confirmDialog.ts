// The caption screens ask through the interface's one confirmation.
export { confirmDialog } from "../app/confirmDialog";
