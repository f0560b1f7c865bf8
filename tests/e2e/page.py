"""The launcher's screens as a player uses them: the fields, buttons and texts of the page's
components, found by their labels, ids and test ids."""

from webdriver import wait_until

STATUS = "[data-testid=status-text]"
MAIN_BUTTON = "[data-testid=main-button]"
SUMMARY = "[data-testid=update-summary]"
PROGRESS = "[data-testid=progress]"
OPERATOR = "[data-testid=operator]"
INSTALLED = "[data-testid=installed-version]"
ALERT = "[role=alert]"
BANNER = "[role=status]"
LAUNCHER_UPDATE_ERROR = "[data-testid=launcher-update-error] p"
LONG_FLOW_SECONDS = 60


def fill(session, css, text):
    field = session.wait_for(css)
    field.clear()
    field.type(text)


def sign_in(session, username, password):
    """Submits the login form and waits for the dashboard."""
    fill(session, "#username", username)
    fill(session, "#password", password)
    session.button("Login").click()
    session.wait_for_button("Logout")


def register(session, username, email, password):
    session.wait_for_button("Create new account").click()
    session.wait_for("#email")
    fill(session, "#username", username)
    fill(session, "#email", email)
    fill(session, "#password", password)
    session.button("Create Account").click()
    session.wait_for_button("Logout")


def status(session):
    return session.text_of(STATUS)


def main_button(session):
    return session.find(MAIN_BUTTON)


def main_label(session):
    return session.text_of(MAIN_BUTTON)


def wait_status(session, text, timeout=LONG_FLOW_SECONDS):
    """Waits for a status line (a text or a tuple of texts); returns the texts it read on the way."""
    return session.wait_for_text(STATUS, text, timeout)


def wait_main_label(session, label, timeout=LONG_FLOW_SECONDS):
    return session.wait_for_text(MAIN_BUTTON, label, timeout)


def wait_settled(session, text, label, timeout=LONG_FLOW_SECONDS):
    """Waits until the status line and the main button both show a resting state and the button
    can be clicked."""
    def settled():
        button = main_button(session)
        return (status(session) == text and button is not None and button.text == label
                and button.enabled)
    wait_until(settled, timeout, "status %r with the button %r" % (text, label))


def click_main(session):
    wait_until(lambda: main_button(session).enabled, LONG_FLOW_SECONDS, "an enabled main button")
    main_button(session).click()


def save_install_path(session, path):
    fill(session, "#installPath", path)
    session.button("Save Install Path").click()


def progress_percent(session):
    """The progress block's percentage figure as a number (-1 while it is not shown)."""
    text = session.text_of(PROGRESS + " > div:first-child > span:last-child") or ""
    return int(text[:-1]) if text.endswith("%") and text[:-1].isdigit() else -1


def summary(session):
    return session.text_of(SUMMARY)


def alert(session):
    return session.text_of(ALERT)


def operator_name(session):
    """The signed-in name in the header. Read from the document: the field cuts a long name off
    with an ellipsis (overflow hidden), and WebKitWebDriver's visible text of such an element is
    empty whatever it shows."""
    return session.execute("return document.querySelector(arguments[0]).textContent;", OPERATOR)


def hit_at_centre(session, label=None, css=None):
    """What a click at the centre of the button labelled `label` (or the element `css`) lands on:
    "the element" when nothing covers it."""
    return session.execute(
        "const element = arguments[1] ? document.querySelector(arguments[1])"
        "  : [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);"
        "if (!element) return 'no such element';"
        "const r = element.getBoundingClientRect();"
        "const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
        "return element === top || element.contains(top) ? 'the element'"
        "  : (top ? top.outerHTML.slice(0, 160) : 'nothing');", label, css)


def centre_of(session, label):
    return session.execute(
        "const button = [...document.querySelectorAll('button')]"
        "  .find((b) => b.textContent.trim() === arguments[0]);"
        "const r = button.getBoundingClientRect();"
        "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", label)


def dashboard_layout(session):
    """Where the dashboard's columns stand in the window."""
    return session.execute(
        "const area = document.querySelector('main').getBoundingClientRect();"
        "const card = document.querySelector('main section').getBoundingClientRect();"
        "const side = document.querySelector('aside').getBoundingClientRect();"
        "const grid = getComputedStyle(document.querySelector('main > div'));"
        "return {window: [innerWidth, innerHeight],"
        "  columns: grid.gridTemplateColumns.split(' ').length,"
        "  spansScreen: Math.abs(area.width - document.querySelector('[data-testid=screen]')"
        "    .clientWidth) <= 1,"
        "  edges: [Math.round(card.left - area.left), Math.round(area.right - side.right)],"
        "  sideBeside: Math.abs(side.top - card.top) <= 1,"
        "  sideBelow: side.top >= card.bottom,"
        "  documentScrolls: document.documentElement.scrollHeight > innerHeight};")


def box_fit(session, box, container):
    """How the text box `box` sits: its words inside it, itself inside `container`."""
    return session.execute(
        "const box = document.querySelector(arguments[0]);"
        "const own = box.getBoundingClientRect();"
        "const outer = box.closest(arguments[1]).getBoundingClientRect();"
        "const words = box.querySelector('p').getBoundingClientRect();"
        "return {fits: box.scrollWidth <= box.clientWidth,"
        "  wordsInBox: words.left >= own.left && words.right <= own.right,"
        "  boxInContainer: own.left >= outer.left && own.right <= outer.right};", box, container)


def header_fit(session):
    """The header's parts with a long player name: lines taken, whether the name is cut, overlap."""
    return session.execute(
        "const box = (e) => e.getBoundingClientRect();"
        "const lines = (e) => Math.round(box(e).height / parseFloat(getComputedStyle(e).lineHeight));"
        "const brand = document.querySelector('header h1');"
        "const subtitle = brand.nextElementSibling;"
        "const name = document.querySelector(arguments[0]);"
        "const logout = [...document.querySelectorAll('header button')]"
        "  .find((b) => b.textContent === 'Logout');"
        "return {brandLines: lines(brand), subtitleLines: lines(subtitle),"
        "  shortened: name.scrollWidth > name.clientWidth,"
        "  hover: name.getAttribute('title'),"
        "  apart: box(subtitle).right < box(name).left && box(name).right <= box(logout).left};",
        OPERATOR)


def set_window_size(session, width, height):
    """Resizes the window's inner area (no window manager under Xvfb, so no frame) and waits for the
    page to see the new size."""
    session.call("POST", "/window/rect", {"width": width, "height": height})
    wait_until(lambda: session.execute("return [innerWidth, innerHeight];") == [width, height], 10,
               "the window at %dx%d" % (width, height))
