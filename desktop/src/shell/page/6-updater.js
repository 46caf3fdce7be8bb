// Updater: check answers null or an update with download, install and downloadAndInstall.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  function withProgress(operation, rid, onEvent) {
    var handler = onEvent || function () {};
    return api.event.listen("updater:progress", function (event) { handler(event.payload); }).then(function (unlisten) {
      return api.invoke(operation, { rid: rid }).finally(unlisten);
    });
  }
  function Update(metadata) {
    Object.assign(this, metadata);
  }
  Update.prototype.download = function (onEvent) { return withProgress("updater.download", this.rid, onEvent); };
  Update.prototype.install = function () { return api.invoke("updater.install", { rid: this.rid }); };
  Update.prototype.downloadAndInstall = function (onEvent) { return withProgress("updater.download_and_install", this.rid, onEvent); };
  Object.defineProperty(api, "updater", {
    value: Object.freeze({
      check: function (options) {
        return api.invoke("updater.check", options || {}).then(function (found) { return found ? new Update(found) : null; });
      },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
