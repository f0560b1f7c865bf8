"""A small W3C WebDriver client over urllib: the commands the end-to-end tests use, nothing more."""

import base64
import json
import time
import urllib.error
import urllib.request

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
WAIT_SECONDS = 30
POLL_SECONDS = 0.1
SETTLE_MS = 400


class WebDriverError(Exception):
    """An error answer of the driver: its W3C error code and message."""

    def __init__(self, error, message):
        super().__init__("%s: %s" % (error, message))
        self.error = error


def _request(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            payload = json.loads(answer.read().decode("utf-8") or "{}")
    except urllib.error.HTTPError as error:
        payload = json.loads(error.read().decode("utf-8") or "{}")
    value = payload.get("value")
    if isinstance(value, dict) and "error" in value:
        raise WebDriverError(value["error"], value.get("message", ""))
    return value


def wait_until(condition, timeout=WAIT_SECONDS, what="the condition"):
    """Polls `condition` until it gives a true value, which is returned. Driver errors while
    polling count as "not yet" (an element replaced by a re-render, a page still loading)."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except WebDriverError as error:
            last_error = error
        if time.monotonic() > deadline:
            detail = " (last error: %s)" % last_error if last_error else ""
            raise AssertionError("timed out after %ss waiting for %s%s" % (timeout, what, detail))
        time.sleep(POLL_SECONDS)


class Element:
    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _call(self, method, command, body=None):
        return self.session.call(method, "/element/%s%s" % (self.id, command), body)

    def click(self):
        self._call("POST", "/click", {})

    def clear(self):
        self._call("POST", "/clear", {})

    def type(self, text):
        self._call("POST", "/value", {"text": text})

    @property
    def text(self):
        return self._call("GET", "/text")

    def dom_property(self, name):
        return self._call("GET", "/property/" + name)

    @property
    def enabled(self):
        return self._call("GET", "/enabled")


class Session:
    def __init__(self, driver_url, capabilities):
        value = _request("POST", driver_url + "/session", {"capabilities": capabilities})
        self.url = "%s/session/%s" % (driver_url, value["sessionId"])
        self.capabilities = value["capabilities"]

    def call(self, method, command, body=None):
        return _request(method, self.url + command, body)

    def quit(self):
        try:
            _request("DELETE", self.url, timeout=10)
        except (WebDriverError, OSError):
            pass  # the program may already have ended the session by closing its window

    def find_all(self, css=None, xpath=None):
        using, value = ("xpath", xpath) if xpath else ("css selector", css)
        found = self.call("POST", "/elements", {"using": using, "value": value})
        return [Element(self, item[ELEMENT_KEY]) for item in found]

    def find(self, css=None, xpath=None):
        """The first match, or None."""
        found = self.find_all(css, xpath)
        return found[0] if found else None

    def button(self, label):
        """The button whose visible text is `label`, or None."""
        return self.find(xpath="//button[normalize-space()=%s]" % _xpath_text(label))

    def text_of(self, css):
        element = self.find(css)
        return None if element is None else element.text

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with a callback as its last argument; answers what the callback gets."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def click_at(self, x, y):
        """A mouse click at a point of the viewport, on whatever is drawn there."""
        self.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def screenshot(self, path):
        # The picture is the last painted frame: let the running transitions end (not the endless
        # animations; at most SETTLE_MS, as a transition restarted by every event never ends) and
        # the page paint what it shows now.
        self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const ending = document.getAnimations()"
            "  .filter((a) => a.effect && a.effect.getTiming().iterations !== Infinity)"
            "  .map((a) => a.finished.catch(() => null));"
            "const settle = new Promise((resolve) => setTimeout(resolve, arguments[0]));"
            "Promise.race([Promise.all(ending), settle]).then(() =>"
            "  requestAnimationFrame(() => requestAnimationFrame(() => done(true))));", SETTLE_MS)
        with open(path, "wb") as file:
            file.write(base64.b64decode(self.call("GET", "/screenshot")))

    @property
    def current_url(self):
        return self.call("GET", "/url")

    # --- waiting on the page ---------------------------------------------------------------------

    def wait_for(self, css=None, xpath=None, timeout=WAIT_SECONDS):
        return wait_until(lambda: self.find(css, xpath), timeout, "element %s" % (css or xpath))

    def wait_for_button(self, label, timeout=WAIT_SECONDS):
        return wait_until(lambda: self.button(label), timeout, "button %r" % label)

    def wait_for_text(self, css, expected, timeout=WAIT_SECONDS):
        """Waits until the element's text equals `expected` (or one of them, for a tuple)."""
        choices = expected if isinstance(expected, tuple) else (expected,)
        seen = []

        def matches():
            text = self.text_of(css)
            if not seen or seen[-1] != text:
                seen.append(text)
            return text in choices

        try:
            wait_until(matches, timeout, "%s to read %r" % (css, expected))
        except AssertionError as error:
            raise AssertionError("%s; it read in turn: %r" % (error, seen)) from None
        return seen


def _xpath_text(text):
    if "'" not in text:
        return "'%s'" % text
    return "concat('%s')" % "', \"'\", '".join(text.split("'"))
