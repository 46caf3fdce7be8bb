// System notifications, and the page's standard Notification object routed to them.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  var family = Object.freeze({
    isPermissionGranted: function () { return api.invoke("notification.is_permission_granted"); },
    requestPermission: function () { return api.invoke("notification.request_permission"); },
    sendNotification: function (options) {
      var o = typeof options === "string" ? { title: options } : options;
      return api.invoke("notification.notify", { options: o });
    },
  });
  Object.defineProperty(api, "notification", { value: family, enumerable: true, writable: false, configurable: false });

  var permission = "default";
  function ShellNotification(title, options) {
    var o = Object.assign({}, options || {}, { title: String(title) });
    family.sendNotification(o);
    this.title = o.title;
    this.body = o.body || "";
  }
  Object.defineProperty(ShellNotification, "permission", { get: function () { return permission; } });
  ShellNotification.requestPermission = function () {
    return family.requestPermission().then(function (state) { permission = state; return state; });
  };
  family.isPermissionGranted().then(function (granted) { permission = granted ? "granted" : "default"; }, function () {});
  Object.defineProperty(window, "Notification", { value: ShellNotification, writable: true, configurable: true });
})();
