// HTTP fetch through the shell, within the configured fetch scope: a fetch function with the
// standard Request and Response shapes, built on the five fetch operations.
(function () {
  "use strict";
  var api = window.__FERRY_LANE__;
  if (!api) return;
  // Body chunks arrive as base64 text.
  function fromBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  // Request bodies travel as base64 text: a list of numbers costs the page and the shell a
  // list element per byte.
  function toBase64(buffer) {
    var bytes = new Uint8Array(buffer);
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    return btoa(parts.join(""));
  }
  function shellFetch(input, init) {
    var request = new Request(input, init);
    var signal = request.signal;
    var bodyRid = null;
    return request.arrayBuffer().then(function (body) {
      var headers = [];
      request.headers.forEach(function (value, name) { headers.push([name, value]); });
      return api.invoke("http.fetch", {
        clientConfig: { method: request.method, url: request.url, headers: headers, dataBase64: body.byteLength ? toBase64(body) : null },
      });
    }).then(function (rid) {
      if (signal && signal.aborted) {
        api.invoke("http.fetch_cancel", { rid: rid });
        throw new DOMException("The request was aborted", "AbortError");
      }
      if (signal) signal.addEventListener("abort", function () {
        if (bodyRid === null) api.invoke("http.fetch_cancel", { rid: rid });
        else api.invoke("http.fetch_cancel_body", { rid: bodyRid });
      });
      return api.invoke("http.fetch_send", { rid: rid });
    }).then(function (head) {
      bodyRid = head.bodyRid;
      var stream = new ReadableStream({
        pull: function (controller) {
          return api.invoke("http.fetch_read_body", { rid: head.bodyRid }).then(function (chunk) {
            if (chunk.data) controller.enqueue(fromBase64(chunk.data));
            if (chunk.last) controller.close();
          });
        },
        cancel: function () { return api.invoke("http.fetch_cancel_body", { rid: head.bodyRid }); },
      });
      return new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
    });
  }
  Object.defineProperty(api, "http", { value: Object.freeze({ fetch: shellFetch }), enumerable: true, writable: false, configurable: false });
})();
