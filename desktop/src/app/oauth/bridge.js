// The sign-in pop-up's bridge: provider pages talk to window.opener, which a separate web view
// does not have. A stand-in opener captures the completion message, keeps it in
// window.__fl_oauth_payload and moves to about:blank with the payload in the fragment, where
// the back end reads it. The back end replaces the origin placeholder with a JSON string.
(function () {
  var signInOrigin = "__FL_SIGNIN_ORIGIN__";
  window.addEventListener("unhandledrejection", function (event) {
    try {
      var reason = event.reason;
      var text = reason && reason.message ? reason.message : String(reason);
      if (text.indexOf("notification.is_permission_granted") !== -1) event.preventDefault();
    } catch (ignored) {}
  });
  if (window.__ferrylaneOAuthBridgeInstalled === true) return;
  window.__ferrylaneOAuthBridgeInstalled = true;

  function isObject(value) {
    return value !== null && typeof value === "object";
  }
  function holdsToken(value) {
    return isObject(value) && isObject(value.tokens) &&
      typeof value.tokens.accessToken === "string" && value.tokens.accessToken.length > 0;
  }
  function isOAuthCompletion(data) {
    if (!isObject(data)) return false;
    if (data.error) return true;
    if (holdsToken(data.data)) return true;
    if (isObject(data.data) && holdsToken(data.data.data)) return true;
    return holdsToken(data);
  }
  function captureOAuth(data, origin) {
    if (!isOAuthCompletion(data)) return;
    var payload = { data: data, origin: typeof origin === "string" ? origin : signInOrigin };
    window.__fl_oauth_payload = payload;
    try {
      window.location.replace("about:blank#" + encodeURIComponent(JSON.stringify(payload)));
    } catch (error) {
      console.log("[oauth] completion redirect failed");
    }
  }
  var fakeOpener = {
    postMessage: function (data, targetOrigin) { captureOAuth(data, targetOrigin); },
    focus: function () {},
    close: function () {},
    closed: false,
  };
  try {
    Object.defineProperty(window, "opener", { configurable: true, get: function () { return fakeOpener; } });
  } catch (error) {
    window.opener = fakeOpener;
  }
})();
