// Test-only: gives a page served by the loopback transport the same message channel the
// desktop web view has: each post is an HTTP request answered with the shell's answer, and
// events arrive as server-sent events.
(function (boot) {
  "use strict";
  var page = encodeURIComponent(boot.page);
  var source = new EventSource("/__loopback/events?page=" + page);
  source.onmessage = function (message) {
    var data = JSON.parse(message.data);
    var api = window.__FERRY_LANE__;
    if (api && data.event) api.__event(data.event[0], data.event[1]);
  };
  function postMessage(text) {
    return fetch("/__loopback/ipc?page=" + page, { method: "POST", body: text }).then(function (response) {
      return response.text();
    });
  }
  window.webkit = { messageHandlers: { ferrylane: { postMessage: postMessage } } };
})(__LOOPBACK_BOOT__);
