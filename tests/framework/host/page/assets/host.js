// The test page's own copy of the bridge protocol (docs/ipc.md), kept minimal.
const pending = new Map();
const listeners = new Map();
let nextId = 1;
let nextHandler = 1;

window.__launcherIpc = {
  receive(batch) {
    for (const message of batch) {
      if (message.kind === "reply") {
        const call = pending.get(message.id);
        if (!call) continue;
        pending.delete(message.id);
        if (message.ok) call.resolve(message.value);
        else call.reject(message.error);
      } else if (message.kind === "event") {
        const listener = listeners.get(message.handler);
        if (listener) listener(message.payload);
      }
    }
  },
};

function invoke(cmd, args = {}) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ id, cmd, args }));
  });
}

function listen(event, callback) {
  const handler = nextHandler++;
  listeners.set(handler, callback);
  return invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
}

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (error) {
    return { err: String(error) };
  }
}

async function contentType(path) {
  const response = await fetch(path);
  return response.headers.get("content-type");
}

async function main() {
  const report = {};
  const runs = Number(localStorage.getItem("runs") || "0") + 1;
  localStorage.setItem("runs", String(runs));
  report.runs = runs;
  report.origin = window.location.origin;

  report.echo = await settle(invoke("echo", { text: "hello \u2713", n: 3 }));
  report.notFound = await settle(invoke("Login", {}));
  report.refused = await settle(invoke("plugin:window|set_title", { title: "changed" }));
  report.title = await settle(invoke("plugin:window|title", { label: "main" }));
  report.window = await settle(
    Promise.all(
      ["inner_size", "is_resizable", "is_decorated", "is_visible"].map((getter) =>
        invoke("plugin:window|" + getter, { label: "main" }),
      ),
    ),
  );
  report.updaterCheck = await settle(invoke("plugin:updater|check", {}));
  report.shellRefused = await settle(invoke("plugin:shell|open", { path: "file:///etc/passwd" }));

  const apiOrigin = await invoke("api_origin");
  report.fetch = await settle(fetch(apiOrigin + "/ping").then((response) => response.text()));

  report.contentTypes = await settle(
    Promise.all(["/assets/host.js", "/assets/host.css", "/no/such/page"].map(contentType)),
  );

  // The window keeps to the embedded page: neither a frame nor the page itself may go elsewhere.
  const frame = document.createElement("iframe");
  frame.src = apiOrigin + "/frame";
  frame.style.display = "none";
  document.body.appendChild(frame);
  window.location.href = apiOrigin + "/away";
  await new Promise((resolve) => setTimeout(resolve, 500));
  report.stayedOnPage = window.location.origin;

  const received = [];
  await listen("burst", (payload) => received.push(payload.n));
  const count = await invoke("burst", { count: 3000 });
  report.burst = { count, received: received.length, inOrder: received.every((n, i) => n === i) };

  await listen("host-close", () => invoke("plugin:window|close", { label: "main" }));
  await listen("host-restart", () => invoke("plugin:process|restart", {}));

  document.getElementById("results").textContent = JSON.stringify(report, null, 2);
  const status = document.getElementById("status");
  status.textContent = "Bridge round trips done";
  status.className = "done";
  await invoke("report", report);
}

main().catch((error) => invoke("report", { failure: String(error) }));
