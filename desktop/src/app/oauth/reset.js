// Clears what a previous sign-in left in the pop-up's page before a new flow starts.
(function () {
  try { window.__fl_oauth_payload = null; } catch (ignored) {}
  try { window.__ferrylaneOAuthBridgeInstalled = false; } catch (ignored) {}
  try {
    var doomed = [];
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      var lower = String(key).toLowerCase();
      if (lower.indexOf("_ms-") === 0 || lower.indexOf("memberstack") !== -1) doomed.push(key);
    }
    doomed.forEach(function (key) { localStorage.removeItem(key); });
  } catch (ignored) {}
  try { sessionStorage.clear(); } catch (ignored) {}
  try {
    document.cookie.split(";").forEach(function (cookie) {
      var name = cookie.split("=")[0].trim();
      var lower = name.toLowerCase();
      if (name && (lower.indexOf("_ms") === 0 || lower.indexOf("memberstack") !== -1))
        document.cookie = name + "=; Max-Age=0; path=/";
    });
  } catch (ignored) {}
})();
