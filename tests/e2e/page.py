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
