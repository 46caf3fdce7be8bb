// The sync service client in one import: destinations, account controls, rename settings,
// the delivery log, the addresses built without asking, and the shared folder rules.
export * from "./syncRequest";
export * from "./syncDestinations";
export * from "./syncControl";
export * from "./renameStatus";
export * from "./syncLogs";
export * from "./syncNames";
export * from "./folderRules";
