"""A small driver for headless Chromium over its DevTools pipe, with
nothing but the standard library: Chromium reads the protocol's messages
from file descriptor 3 and writes its own to 4, each ended by a zero byte.

    with Browser(chromium, profile_dir) as browser:
        page = browser.open("file:///tmp/page.html", 1000, 800)
        page.call("Input.dispatchMouseEvent", type="mouseMoved", x=10, y=20)
        print(page.evaluate("document.title"))
        page.screenshot("/tmp/page.png")
"""

import base64
import json
import os
import select
import subprocess
import time


class BrowserError(Exception):
    pass


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def call(self, method, **params):
        return self.browser.call(method, params, self.session)

    def evaluate(self, expression):
        """The value of a script expression in the page (JSON-able)."""
        answer = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in answer:
            raise BrowserError(f"script failed: {answer['exceptionDetails']}")
        return answer["result"].get("value")

    def move_mouse(self, x, y):
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)

    def screenshot(self, path, full_page=False):
        params = {"format": "png"}
        if full_page:
            params["captureBeyondViewport"] = True
            size = self.call("Page.getLayoutMetrics")["cssContentSize"]
            params["clip"] = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        data = self.call("Page.captureScreenshot", **params)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))


class Browser:
    def __init__(self, chromium, profile, timeout=60):
        self.chromium = chromium
        self.profile = profile
        self.timeout = timeout
        self.next_id = 0
        self.pending = b""
        self.events = []

    def __enter__(self):
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def as_3_and_4():
            a, b = os.dup(to_r), os.dup(from_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic", "--hide-scrollbars",
                 "--remote-debugging-pipe", "--user-data-dir=" + self.profile]
        # Chromium refuses to start as root with its sandbox; users are not root.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([self.chromium] + flags + ["about:blank"], pass_fds=(3, 4),
                                        preexec_fn=as_3_and_4, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.profile, "chromium.log"), "wb"))
        os.close(to_r)
        os.close(from_w)
        return self

    def __exit__(self, *exc):
        try:
            self.call("Browser.close", {})
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_w)
        os.close(self.from_r)

    def _read_message(self, deadline):
        while b"\0" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("no answer from chromium in time")
            ready, _, _ = select.select([self.from_r], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_r, 1 << 16)
            if not chunk:
                raise BrowserError("chromium closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise BrowserError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method, session):
        deadline = time.monotonic() + self.timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._read_message(deadline))

    def open(self, url, width, height):
        """A new tab of width x height CSS pixels with url loaded."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        page.call("Page.enable")
        page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)
        page.call("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired", session)
        return page
