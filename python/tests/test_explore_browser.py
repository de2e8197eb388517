"""The explorer's page in a real browser (Debian's chromium, headless, driven by selenium with
/usr/bin/chromedriver): it loads without console errors, a click on the map picks the site and
fills the plots and the table with the model's numbers, the month redraws the map, the CSV link
gives the batch command's bytes, and a bad value shows the API's reason.

With NOISE_EXPLORE_SCREENSHOTS=FOLDER the tests also write the README's screenshots there
(explore-laptop.png at 1280x800, explore-phone.png at phone width).
"""

import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import numpy as np
import pytest

import noisemodel

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"

explore = pytest.importorskip("noisemodel.explore")
pytest.importorskip("matplotlib")
webdriver = pytest.importorskip("selenium.webdriver",
                                reason="the browser tests need python3-selenium")
for _path, _package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
    if not os.path.exists(_path):
        pytest.skip(f"the browser tests need {_path} (Debian: {_package}); skipped",
                    allow_module_level=True)

from selenium.common.exceptions import TimeoutException  # noqa: E402
from test_explore import exact_rounding, server  # noqa: E402,F401 (the server fixture)
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

WAIT = 60


@pytest.fixture(scope="module")
def base(server):
    return f"http://127.0.0.1:{server.server_port}"


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="explore-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--disable-dev-shm-usage", "--disable-gpu",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1280,800", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    driver.set_window_size(1280, 800)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def wait_for(driver, condition, what):
    try:
        return WebDriverWait(driver, WAIT).until(lambda d: condition(d))
    except TimeoutException:
        error = driver.find_element(By.ID, "error").text
        raise AssertionError(f"{what} did not happen within {WAIT} s (error box: {error!r})")


def state(driver, part):
    return driver.execute_script(f"return document.body.dataset.{part} || ''")


def drawn(driver, part, contains=""):
    return wait_for(driver, lambda d: state(d, part).startswith("drawn:")
                    and contains in state(d, part), f"the {part} drawn with {contains!r}")


def severe_messages(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def fetch(url):
    with urllib.request.urlopen(url, timeout=60) as response:
        return response.status, response.read()


def click_at(driver, base, lat, lon):
    """A click on the map where the site (lat, lon) is drawn."""
    query = driver.execute_script("return window.location.search").lstrip("?")
    params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
    params.pop("lat", None)
    params.pop("lon", None)
    _status, body = fetch(f"{base}/api/map?" + "&".join(f"{k}={v}" for k, v in params.items()))
    axes = json.loads(body)["axes"]
    image = driver.find_element(By.ID, "map")
    # Wholly in view, so that the driver's offsets are from the centre of the whole map.
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", image)
    width, height = image.size["width"], image.size["height"]
    x = (axes["left"] + (lon + 180) / 360 * (axes["right"] - axes["left"])) * width
    y = (axes["top"] + (90 - lat) / 180 * (axes["bottom"] - axes["top"])) * height
    ActionChains(driver).move_to_element_with_offset(
        image, int(round(x - width / 2)), int(round(y - height / 2))).click().perform()
    # A pixel of the map in degrees: how close a click can come.
    return 360 / ((axes["right"] - axes["left"]) * width)


def table(driver):
    head = [th.text for th in driver.find_elements(By.CSS_SELECTOR, "#table thead th")]
    rows = [[cell.text for cell in row.find_elements(By.CSS_SELECTOR, "th, td")]
            for row in driver.find_elements(By.CSS_SELECTOR, "#table tbody tr")]
    return head, rows


def test_the_page_loads_without_console_errors(browser, base, demo):
    browser.get(base + "/")
    drawn(browser, "map", "month=1")
    assert severe_messages(browser) == []
    # The default view: the overall median at 10 MHz, January, 0 h UTC, rural.
    assert Select(browser.find_element(By.ID, "quantity")).first_selected_option \
        .get_attribute("value") == "overall"
    assert browser.find_element(By.ID, "freq").get_attribute("value") == "10"
    # Every control has a label and is reachable by the keyboard.
    for control in browser.find_elements(By.CSS_SELECTOR, "#controls select, #controls input, "
                                                          "#site-form input"):
        label = browser.execute_script("return arguments[0].labels.length", control)
        assert label == 1, control.get_attribute("id")
        assert control.get_attribute("tabindex") in (None, "0"), control.get_attribute("id")
    demo_mark = browser.find_element(By.ID, "demo")
    assert demo_mark.is_displayed() == bool(
        json.loads(fetch(base + "/api/info")[1])["provenance"]["database_is_demo"])


def test_a_click_on_the_map_shows_the_sites_numbers(browser, base, demo):
    browser.get(base + "/?quantity=overall&freq=10&month=1&utc=0&manmade=rural&unit=dbw")
    drawn(browser, "map", "month=1")
    pixel = click_at(browser, base, 40.0, -75.0)
    drawn(browser, "site")
    lat = browser.find_element(By.ID, "lat").get_attribute("value")
    lon = browser.find_element(By.ID, "lon").get_attribute("value")
    # The picked site is where the click was, to the map's resolution.
    assert abs(float(lat) - 40.0) < 1.5 * pixel + 0.05
    assert abs(float(lon) + 75.0) < 1.5 * pixel + 0.05
    assert browser.find_element(By.ID, "marker").is_displayed()
    for picture in ("frequency", "diurnal"):
        width = browser.execute_script(f"return document.getElementById('{picture}')"
                                       ".naturalWidth")
        assert width > 300, picture
    head, rows = table(browser)
    freq = noisemodel.frequencies(explore.TABLE_FREQUENCIES)
    r = demo.noise(lat=float(np.float32(lat)), lon=float(np.float32(lon)), freq=freq, month=1,
                   utc=0.0, manmade="rural")
    names = [h.split("\n")[0] for h in head[1:]]
    assert len(rows) == len(freq) and "overall" in names
    for i, row in enumerate(rows):
        assert row[0] == exact_rounding(freq[i], 3)
        for name, text in zip(names, row[1:]):
            assert text == exact_rounding(r[name][i], 1), (name, freq[i])
    # The address holds the view: a reload shows the same site and numbers.
    address = browser.current_url
    assert f"lat={lat}" in address and f"lon={lon}" in address
    browser.get(address)
    drawn(browser, "site")
    assert table(browser) == (head, rows)


def test_changing_the_month_redraws_the_map(browser, base):
    browser.get(base + "/?month=1&utc=0&freq=10&manmade=rural")
    drawn(browser, "map", "month=1")
    before = browser.find_element(By.ID, "map").get_attribute("src")
    Select(browser.find_element(By.ID, "period")).select_by_value("month=7")
    drawn(browser, "map", "month=7")
    assert browser.find_element(By.ID, "map").get_attribute("src") != before
    assert "month=7" in browser.current_url
    _status, january = fetch(base + "/api/map.png?freq=10&month=1&utc=0&manmade=rural"
                             "&unit=dbw&quantity=overall")
    _status, july = fetch(base + "/api/map.png?freq=10&month=7&utc=0&manmade=rural"
                          "&unit=dbw&quantity=overall")
    assert january != july


def test_the_csv_download_is_the_batch_commands_bytes(browser, base, noisecalc, demo_path):
    browser.get(base + "/?lat=-33.9&lon=18.4&month=7&lmt=14&freq=5&manmade=residential"
                "&unit=fa")
    drawn(browser, "site")
    href = browser.find_element(By.ID, "csv").get_attribute("href")
    status, body = fetch(href)
    expected = subprocess.run(
        [noisecalc, "--db", demo_path, "--lat", "-33.9", "--lon", "18.4", "--month", "7",
         "--lmt", "14", "--manmade", "residential", "--unit", "fa", "--freq",
         explore.TABLE_FREQUENCIES, "--format", "csv"],
        capture_output=True, check=True).stdout
    assert status == 200 and body == expected


@pytest.mark.parametrize("field, text, reader", [
    ("freq", "40", "read_frequencies"),
    ("bandwidth", "-5", "read_bandwidth"),
])
def test_a_bad_value_shows_the_apis_reason(browser, base, field, text, reader):
    browser.get(base + "/?lat=40&lon=-75&month=1&utc=0&freq=10&manmade=rural")
    drawn(browser, "map")
    box = browser.find_element(By.ID, field)
    box.clear()
    box.send_keys(text + "\n")
    with pytest.raises(noisemodel.ArgumentError) as expected:
        getattr(noisemodel._core, reader)(text, field)
    wait_for(browser, lambda d: d.find_element(By.ID, "error").is_displayed(),
             "the error shown")
    assert str(expected.value) in browser.find_element(By.ID, "error").text
    if field != "freq":
        return
    # A user's text is shown as text, never taken as HTML.
    box = browser.find_element(By.ID, "freq")
    box.clear()
    box.send_keys("<b>x</b>\n")
    wait_for(browser, lambda d: "<b>x</b>" in d.find_element(By.ID, "error").text,
             "the typed text shown as text")
    assert browser.find_elements(By.CSS_SELECTOR, "#error b") == []


def viewport(driver, width, height, mobile=False):
    """The page's viewport exactly width x height CSS pixels (as a laptop or a phone)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})


def test_screenshots(browser, base):
    """The README's screenshots, written where NOISE_EXPLORE_SCREENSHOTS names; the page is
    also checked to fit the laptop's and the phone's width."""
    folder = os.environ.get("NOISE_EXPLORE_SCREENSHOTS")
    address = (base + "/?quantity=overall&freq=7&month=1&utc=0&manmade=rural&unit=dbw"
               "&lat=51.5&lon=-0.1")
    try:
        # A laptop's screen at 200 % zoom is a page of 640 x 400 CSS pixels.
        for name, width, height, mobile in (("laptop", 1280, 800, False),
                                            ("phone", 390, 844, True),
                                            ("zoom200", 640, 400, False)):
            viewport(browser, width, height, mobile)
            browser.get(address)
            drawn(browser, "map")
            drawn(browser, "site")
            time.sleep(0.3)
            scroll = browser.execute_script("return document.documentElement.scrollWidth")
            assert scroll <= width, f"the page is wider than the {name}'s screen"
            if folder and name != "zoom200":
                if name == "phone":
                    # The whole page, as a user scrolls through it.
                    full = browser.execute_script(
                        "return document.documentElement.scrollHeight")
                    viewport(browser, width, min(full, 4000), mobile)
                    time.sleep(0.3)
                browser.save_screenshot(os.path.join(folder, f"explore-{name}.png"))
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
