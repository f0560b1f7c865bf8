"""What a player sees of the page in the real window, at the window's first size (1024x768) and at
its smallest (800x600): the dashboard's columns, texts that fit their boxes, the header with a long
name, the install path example, the icons, and the first frame before the page has painted."""

import base64
import importlib.util
import os
import shutil
import subprocess
import time
import unittest

import harness
import page
from harness import LauncherRun, fixture, screenshot
from webdriver import wait_until

PLAYER, PASSWORD = "ana", "harbor-pw"
LONG_NAME = "Commander_Of_The_Northern_Harbor_Watch"  # 38 characters
SIZES = [(1024, 768), (800, 600)]
GROUND = (0x0c, 0x0f, 0x08)

display = None  # set with `server` by the module's setUpModule, shared by all its tests
server = None
harness.share_display_and_standin(globals())


def load_icon_drawing():
    path = os.path.join(harness.SOURCE_DIR, "config", "icons", "draw_icons.py")
    module_spec = importlib.util.spec_from_file_location("draw_icons", path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def window_id(title):
    tree = subprocess.run(["xwininfo", "-display", display.name, "-root", "-tree"],
                          capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if '"%s"' % title in line:
            return line.split()[0]
    raise AssertionError("no window titled %r" % title)


def grab(path):
    subprocess.run(["import", "-display", display.name, "-window", "root", path], check=True,
                   timeout=60)


def pixel(path, x, y):
    text = subprocess.run(["convert", path, "-format", "%%[fx:int(255*p{%d,%d}.r)],"
                           "%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]" % ((x, y) * 3),
                           "info:"], capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in text.split(","))


def light_share(path):
    """The share of the screen's pixels that are light (every channel above 80 %)."""
    return float(subprocess.run(
        ["convert", path, "-colorspace", "gray", "-threshold", "80%", "-format", "%[fx:mean]",
         "info:"], capture_output=True, text=True, check=True).stdout)


class LayoutCase(unittest.TestCase):
    def setUp(self):
        harness.reset_standin(server)
        server.add_user(PLAYER, PASSWORD)

    def launch(self, **options):
        run = LauncherRun(display, self.id().rsplit(".", 1)[-1], **options)
        self.addCleanup(run.stop)
        run.start()
        return run, run.session


class Dashboard(LayoutCase):
    def test_three_columns_across_the_window_at_1024_and_one_at_800(self):
        run, session = self.launch()
        page.sign_in(session, PLAYER, PASSWORD)
        page.wait_status(session, "Ready to install")
        self.assertEqual(session.find("#installPath").dom_property("placeholder"),
                         "e.g. ~/Games/HalcyonIronhold")
        for width, height in SIZES:
            with self.subTest(size=width):
                page.set_window_size(session, width, height)
                layout = page.dashboard_layout(session)
                self.assertEqual(layout["window"], [width, height])
                self.assertFalse(layout["documentScrolls"], "only the screen area scrolls")
                self.assertEqual(layout["edges"], [24, 24])
                if width >= 1024:
                    self.assertEqual(layout["columns"], 3)
                    self.assertTrue(layout["spansScreen"], "the columns span the window")
                    self.assertTrue(layout["sideBeside"])
                else:
                    self.assertEqual(layout["columns"], 1)
                    self.assertTrue(layout["sideBelow"])
                screenshot(session, "20-dashboard-%dx%d" % (width, height))

    def test_a_long_name_is_shortened_and_the_brand_keeps_its_line(self):
        server.add_user(LONG_NAME, PASSWORD)
        run, session = self.launch()
        page.sign_in(session, LONG_NAME, PASSWORD)
        self.assertEqual(page.operator_name(session), LONG_NAME)
        for width, height in reversed(SIZES):
            with self.subTest(size=width):
                page.set_window_size(session, width, height)
                self.assertEqual(page.header_fit(session), {
                    "brandLines": 1, "subtitleLines": 1, "shortened": width < 1024,
                    "hover": LONG_NAME, "apart": True})
                screenshot(session, "21-long-name-%dx%d" % (width, height))


class Errors(LayoutCase):
    def assert_fits_at_both_sizes(self, session, container, name):
        for width, height in SIZES:
            with self.subTest(size=width):
                page.set_window_size(session, width, height)
                self.assertEqual(page.box_fit(session, page.ALERT, container),
                                 {"fits": True, "wordsInBox": True, "boxInContainer": True})
                screenshot(session, "%s-%dx%d" % (name, width, height), show=page.ALERT)

    def test_a_long_refusal_wraps_inside_the_login_box(self):
        url = "%s/api/loginUser?session=%s&trace=%s" % (server.origin, "7e" * 40, "c0ffee" * 8)
        detail = ("The account service refused the request and sent back where it failed: %s "
                  "(try again later)" % url)
        detail += " " + "x" * max(0, 300 - len(detail) - 1)
        self.assertGreaterEqual(len(detail), 300)
        server.add_fault("/api/loginUser", status=401, body={"detail": detail})
        run, session = self.launch()
        page.fill(session, "#username", PLAYER)
        page.fill(session, "#password", PASSWORD)
        session.button("Login").click()
        session.wait_for_text(page.ALERT, "Login failed: " + detail)
        self.assert_fits_at_both_sizes(session, ".shadow-2xl", "22-login-long-error")

    def test_a_download_error_with_its_url_wraps_inside_the_dashboard_box(self):
        # A file store under a long address that drops every connection: the native error text
        # names the URL, a single word of some 250 characters.
        game = fixture.sample_game()
        game["client"]["objectsBaseUrl"] = "@ORIGIN@/files/client/moved/%s/objects" % ("d" * 160)
        server.publish(game)
        server.add_fault("/files/client/moved/", prefix=True, reset=True)
        run, session = self.launch()
        page.sign_in(session, PLAYER, PASSWORD)
        page.wait_settled(session, "Ready to install", "INSTALL")
        page.click_main(session)
        text = wait_until(lambda: (page.alert(session) or "").startswith("Download failed: ")
                          and page.alert(session), 60, "the download error")
        self.assertIn(server.origin + "/files/client/moved/", text)
        self.assertGreaterEqual(len(text), 300)
        self.assert_fits_at_both_sizes(session, "section", "23-dashboard-long-error")


class Icons(LayoutCase):
    def test_window_and_page_show_the_one_drawn_icon(self):
        run, session = self.launch()
        drawing = load_icon_drawing()
        rgba = drawing.render(32, 8)
        # The window's icon as the X server holds it: width, height, then ARGB per pixel.
        text = subprocess.run(
            ["xprop", "-display", display.name, "-id",
             window_id("Halcyon Ironhold: Glass Harbor \u2014 Launcher"),
             "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"],
            capture_output=True, text=True, check=True).stdout
        values = [int(v) for v in text.split("=", 1)[1].split(",")]
        self.assertEqual(values[:2], [32, 32])
        argb = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                for i in range(0, len(rgba), 4)]
        self.assertEqual(values[2:2 + 32 * 32], argb)

        served = session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "fetch(document.querySelector('link[rel=icon]').href).then((r) => r.blob())"
            "  .then((blob) => { const reader = new FileReader();"
            "    reader.onload = () => done(reader.result.split(',')[1]);"
            "    reader.readAsDataURL(blob); });")
        self.assertEqual(base64.b64decode(served), drawing.png(512, drawing.render(512, 3)))


class FirstFrame(LayoutCase):
    def test_nothing_light_shows_before_the_page(self):
        run = LauncherRun(display, "first_frame")
        self.addCleanup(run.stop)
        run.inspector = "127.0.0.1:%d" % harness.free_port()
        folder = os.path.join(harness.OUTPUT_DIR, "first-frames")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        run.start_program(run.environment())
        # The screen from the program's start until the login screen has drawn its light texts.
        frames = []
        while len(frames) < 60:
            path = os.path.join(folder, "frame-%02d.png" % len(frames))
            grab(path)
            frames.append((path, pixel(path, 640, 512), light_share(path)))
            if frames[-1][2] > 0.001:
                break
        self.assertGreater(frames[-1][2], 0.001, "the page never painted")
        # The window is centred on the 1280x1024 screen; before it is mapped the screen is black.
        first = next(frame for frame in frames if frame[1] != (0, 0, 0))
        if first[2] <= 0.001:
            self.assertEqual(first[1], GROUND, "the window's first frame is the page's ground: "
                             + first[0])
        for path, _, share in frames:
            self.assertLess(share, 0.03, "a light frame: " + path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
