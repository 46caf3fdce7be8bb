// Native dialogs: message, ask and confirm (all through the message operation), open and save.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  function options(value) { return typeof value === "string" ? { title: value } : value || {}; }
  function message(text, opts) {
    var o = options(opts);
    return api.invoke("dialog.message", { message: String(text), title: o.title || null, kind: o.kind || null, buttons: o.buttons || "Ok" });
  }
  function choice(text, opts, first, second, preset) {
    var o = options(opts);
    var buttons = o.okLabel || o.cancelLabel ? { ok: o.okLabel || first, cancel: o.cancelLabel || second } : preset;
    var firstLabel = typeof buttons === "string" ? first : buttons.ok;
    return api.invoke("dialog.message", { message: String(text), title: o.title || null, kind: o.kind || null, buttons: buttons })
      .then(function (chosen) { return chosen === firstLabel; });
  }
  Object.defineProperty(api, "dialog", {
    value: Object.freeze({
      message: message,
      ask: function (text, opts) { return choice(text, opts, "Yes", "No", "YesNo"); },
      confirm: function (text, opts) { return choice(text, opts, "Ok", "Cancel", "OkCancel"); },
      open: function (opts) { return api.invoke("dialog.open", opts || {}); },
      save: function (opts) { return api.invoke("dialog.save", opts || {}); },
    }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})();
