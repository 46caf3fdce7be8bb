// Process: exit (0 by default) and relaunch.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  Object.defineProperty(api, "process", {
    value: Object.freeze({
      exit: function (code) { return api.invoke("process.exit", { code: code === undefined ? 0 : code }); },
      relaunch: function () { return api.invoke("process.restart"); },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
