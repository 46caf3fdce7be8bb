// The captured sign-in payload as text: the page global, else the location fragment, else
// "null". Run as the body of a function whose return value comes back to the back end.
try {
  if (window.__fl_oauth_payload) return JSON.stringify(window.__fl_oauth_payload);
  var fragment = window.location.hash ? window.location.hash.slice(1) : "";
  if (fragment) return fragment;
} catch (ignored) {}
return "null";
