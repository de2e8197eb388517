"""The documentation site as a reader sees it: built by the docs target of the build tree, every
page fits a phone's width (390 px) in headless chromium without sideways scrolling (what is
wider scrolls inside its own box), and no page shows a heading that Doxygen names
"Unnamed Group".

The site is built first (cmake --build BUILD --target docs); without its tools (doxygen,
sphinx, breathe, numpydoc, nbconvert) the tests are skipped, and so are the browser's without
chromium, its driver and selenium.
"""

import glob
import os
import shutil
import subprocess
import tempfile

import pytest

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
PHONE_WIDTH = 390


@pytest.fixture(scope="module")
def site():
    build = os.environ.get("NOISE_BUILD_DIR")
    cmake = os.environ.get("CMAKE_COMMAND")
    if not build or not cmake:
        pytest.skip("NOISE_BUILD_DIR and CMAKE_COMMAND are not set: the build tree whose site "
                    "is built (CTest sets them)")
    done = subprocess.run([cmake, "--build", build, "--target", "docs"], capture_output=True,
                          text=True)
    if "the documentation needs" in done.stdout:
        pytest.skip(next(line for line in done.stdout.splitlines()
                         if "the documentation needs" in line))
    assert done.returncode == 0, done.stdout[-4000:] + done.stderr[-4000:]
    folder = os.path.join(build, "docs", "html")
    pages = sorted(glob.glob(os.path.join(folder, "*.html")))
    assert len(pages) > 10, pages
    return pages


def test_no_page_shows_an_unnamed_group(site):
    for page in site:
        with open(page, encoding="utf-8") as file:
            assert "Unnamed Group" not in file.read(), os.path.basename(page)


@pytest.fixture(scope="module")
def phone():
    webdriver = pytest.importorskip("selenium.webdriver",
                                    reason="the browser tests need python3-selenium")
    for path, package in ((CHROMIUM, "chromium"), (CHROMEDRIVER, "chromium-driver")):
        if not os.path.exists(path):
            pytest.skip(f"the browser tests need {path} (Debian: {package}); skipped")
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="site-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--disable-dev-shm-usage", "--disable-gpu",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    # The browser is not built with the sanitizers that a sanitizer build preloads into the
    # tests' interpreter: it runs without their runtime and settings.
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER, env=environment),
                              options=options)
    # A phone's screen: 390 CSS pixels wide, its meta viewport obeyed.
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": PHONE_WIDTH, "height": 844, "deviceScaleFactor": 1,
                            "mobile": True})
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def test_every_page_fits_a_phone(site, phone):
    wider = []
    for page in site:
        phone.get("file://" + page)
        # The document's width against the screen's, and the elements that reach beyond it.
        width, screen, culprits = phone.execute_script("""
            const root = document.documentElement;
            const screen = root.clientWidth;
            const culprits = [];
            const boxed = (element) => {
              for (let e = element.parentElement; e; e = e.parentElement) {
                if (getComputedStyle(e).overflowX !== 'visible') return true;
              }
              return false;
            };
            for (const element of document.body.querySelectorAll('*')) {
              const box = element.getBoundingClientRect();
              if (box.right > screen + 1 && culprits.length < 5 && !boxed(element)) {
                culprits.push(element.tagName + '.' + element.className + ' ' +
                              Math.round(box.right));
              }
            }
            return [root.scrollWidth, screen, culprits];""")
        if width > screen:
            wider.append(f"{os.path.basename(page)}: {width} px on a {screen} px screen "
                         f"({'; '.join(culprits)})")
    assert not wider, "\n".join(wider)
