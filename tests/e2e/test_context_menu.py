"""A right click in the real window, given by the X server as a player's mouse gives it (xdotool):
on the login screen and on the dashboard no menu opens at all; in a text field a menu still opens
with the field's editing entries. A menu of the web engine is a window of its own on the X screen,
so a new window there is a menu; pictures of the screen and of the page go to test-output/e2e/."""

import os
import re
import subprocess
import time
import unittest

import harness
import page
from harness import LauncherRun, screenshot
from webdriver import wait_until

PLAYER, PASSWORD = "ana", "harbor-pw"
TITLE = "Halcyon Ironhold: Glass Harbor \u2014 Launcher"
# Longer than the engine takes to show its menu after a right click on a loaded machine.
MENU_SECONDS = 2

display = None  # set with `server` by the module's setUpModule, shared by all its tests
server = None
harness.share_display_and_standin(globals())


def x11(*command):
    return subprocess.run(list(command), capture_output=True, text=True, check=True, timeout=30,
                          env=dict(os.environ, DISPLAY=display.name)).stdout


def shown_windows():
    """The top-level windows mapped on the screen: {id: (x, y, width, height)}. GTK keeps helper
    windows mapped far off the screen; those do not count."""
    tree = x11("xwininfo", "-root", "-children")
    shown = {}
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.MULTILINE):
        try:
            info = x11("xwininfo", "-id", window)
        except subprocess.CalledProcessError:
            continue  # gone in the meantime
        if "IsViewable" not in info:
            continue
        box = tuple(int(re.search(label + r":\s+(-?\d+)", info).group(1)) for label in
                    ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
        if box[0] + box[2] > 0 and box[1] + box[3] > 0:
            shown[window] = box
    return shown


def pictures(session, name):
    """The X screen as test-output/e2e/NAME-screen.png, where a menu would show, and the page as
    NAME.png. Under Xvfb the screen holds the web view's content only as of its last repaint
    there, which may be an earlier screen of the page."""
    os.makedirs(harness.OUTPUT_DIR, exist_ok=True)
    x11("import", "-window", "root", os.path.join(harness.OUTPUT_DIR, name + "-screen.png"))
    screenshot(session, name)


class RightClick(unittest.TestCase):
    def setUp(self):
        harness.reset_standin(server)
        server.add_user(PLAYER, PASSWORD)
        run = LauncherRun(display, self.id().rsplit(".", 1)[-1])
        self.addCleanup(run.stop)
        self.session = run.start().session
        self.window = re.search(r"Window id: (0x[0-9a-f]+)", x11("xwininfo", "-name", TITLE)).group(1)

    def right_click(self, target):
        """A right click through the X server at a point of the page, or at the middle of the
        element that the CSS selector `target` names."""
        x, y = target if isinstance(target, tuple) else self.session.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", target)
        x11("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "3")

    def new_windows(self, before):
        return {window: box for window, box in shown_windows().items() if window not in before}

    def assert_no_menu(self, target, picture):
        before = shown_windows()
        self.right_click(target)
        time.sleep(MENU_SECONDS)
        pictures(self.session, picture)
        opened = self.new_windows(before)
        if opened:
            x11("xdotool", "key", "Escape")  # so that the next click starts from no menu
        self.assertEqual(opened, {}, "a menu opened on a right click at %s" % (target,))

    def test_no_menu_on_the_login_screen_or_the_dashboard(self):
        self.session.wait_for_button("Login")
        for target, picture in [((60, 700), "30-right-click-login-background"),
                                ("h2", "31-right-click-login-heading"),
                                ("button[type=submit]", "32-right-click-login-button")]:
            with self.subTest(target):
                self.assert_no_menu(target, picture)

        page.sign_in(self.session, PLAYER, PASSWORD)
        page.wait_status(self.session, "Ready to install")
        for target, picture in [("main section", "33-right-click-dashboard-card"),
                                (page.STATUS, "34-right-click-dashboard-status"),
                                ("aside h3", "35-right-click-dashboard-news")]:
            with self.subTest(target):
                self.assert_no_menu(target, picture)
        self.assertEqual(page.status(self.session), "Ready to install", "the page stayed as it was")

    def test_a_text_field_keeps_a_menu_of_its_own(self):
        page.sign_in(self.session, PLAYER, PASSWORD)
        page.wait_status(self.session, "Ready to install")
        before = shown_windows()
        self.right_click("#installPath")
        menus = wait_until(lambda: self.new_windows(before), 10, "the field's menu")
        self.assertEqual(len(menus), 1, menus)
        pictures(self.session, "36-right-click-install-path-field")
        x11("xdotool", "key", "Escape")
        wait_until(lambda: not self.new_windows(before), 10, "the field's menu to close")


if __name__ == "__main__":
    unittest.main(verbosity=2)
