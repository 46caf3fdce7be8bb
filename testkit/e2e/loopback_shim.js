// Test-only: gives a page served by the loopback transport the same message channel the
// desktop web view has, carried over HTTP (calls) and server-sent events (answers, events).
(function (boot) {
  "use strict";
  var source = new EventSource("/__loopback/events?page=" + encodeURIComponent(boot.page));
  var ready = new Promise(function (resolve) { source.onopen = resolve; });
  source.onmessage = function (message) {
    var data = JSON.parse(message.data);
    var api = window.__FERRY_LANE__;
    if (!api) return;
    if (data.answer) api.__answer(data.answer[0], data.answer[1], data.answer[2]);
    if (data.event) api.__event(data.event[0], data.event[1]);
  };
  var queue = Promise.resolve();
  function postMessage(text) {
    // In order, after the answer stream is open, like the web view's message handler.
    queue = queue.then(function () { return ready; }).then(function () {
      return fetch("/__loopback/ipc?page=" + encodeURIComponent(boot.page), { method: "POST", body: text });
    });
  }
  window.webkit = { messageHandlers: { ferrylane: { postMessage: postMessage } } };
})(__LOOPBACK_BOOT__);
