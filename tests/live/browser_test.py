#!/usr/bin/python3
"""The live view in a real browser: headless Chromium (Selenium) opens the page of a short
simulated run of inlet-run --serve and checks that the running sample is shown, that a
chromatogram's points grow between two looks, that the PDA's spectrum is drawn, that a finished
sample shows ok and its chromatograms come back from its raw file; then Ctrl-C ends inlet-run
with the page still connected. Exit 77 (skipped) with the reason where it cannot run.

--screenshot FILE keeps a picture of the page (docs/live-view.md's is made so); everything else
is written to a temporary folder."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inlet-run", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--skip", default="")
    parser.add_argument("--screenshot", default="")
    parser.add_argument("--speed", default="60")
    args = parser.parse_args()
    if args.skip:
        skip(args.skip)
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed (Debian: chromium, chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        skip("Selenium is not installed for /usr/bin/python3 (Debian: python3-selenium)")

    with tempfile.TemporaryDirectory(prefix="inlet-live-browser-") as tmp:
        examples = os.path.join(args.source, "examples")
        for folder in ("methods", "hplc"):
            shutil.copytree(os.path.join(examples, folder), os.path.join(tmp, folder))
        with open(os.path.join(examples, "samples.csv"), encoding="utf-8") as f:
            rows = f.read().splitlines()
        with open(os.path.join(tmp, "samples.csv"), "w", encoding="utf-8") as f:
            f.write("\n".join(rows[:3]) + "\n")  # the header and two samples
        run = subprocess.Popen(
            [args.inlet_run, "--workstation", os.path.join(examples, "workstation.reg"),
             "--samples", os.path.join(tmp, "samples.csv"), "--out", os.path.join(tmp, "out"),
             "--speed", args.speed, "--serve", "127.0.0.1:0", "--serve-linger", "600"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            check_page(run, webdriver, Service, By, WebDriverWait, args.screenshot, tmp)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()


def check_page(run, webdriver, Service, By, WebDriverWait, screenshot, tmp):
    url = None
    stderr = []
    for line in run.stderr:
        stderr.append(line)
        found = re.search(r"live view at (http://127\.0\.0\.1:\d+/)", line)
        if found:
            url = found.group(1)
            break
    if not url:
        run.wait()
        sys.exit("inlet-run did not say where the live view is:\n" + "".join(stderr))
    # The rest of inlet-run's messages, kept for a failure's report.
    threading.Thread(target=lambda: stderr.extend(run.stderr), daemon=True).start()

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1400,1700", "--user-data-dir=" + os.path.join(tmp, "chromium")):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        wait = WebDriverWait(driver, 30, poll_frequency=0.1)
        driver.get(url)

        def running_row(d):
            rows = d.find_elements(By.CSS_SELECTOR, "#samples tr[data-stage=running]")
            return rows[0] if rows else False
        row = wait.until(running_row)
        number = row.get_attribute("data-number")
        current = driver.find_element(By.ID, "current").text
        assert current.startswith("#" + number), current

        def received(d):
            charts = d.find_elements(By.CSS_SELECTOR, "#charts .chart")
            counts = [int(c.get_attribute("data-received") or 0) for c in charts]
            return max(counts) if counts else 0
        first = wait.until(lambda d: received(d) or False)
        second = wait.until(lambda d: received(d) > first and received(d))
        print("chromatogram points received: %d, then %d" % (first, second))

        def spectrum(d):
            plot = d.find_elements(By.CSS_SELECTOR, "#spectrum-plot")
            return (plot and int(plot[0].get_attribute("data-points") or 0) > 0
                    and plot[0].find_elements(By.TAG_NAME, "canvas"))
        wait.until(spectrum)
        wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#devices .device.running"))

        ok = wait.until(lambda d: d.find_elements(
            By.CSS_SELECTOR, "#samples tr[data-number='1'][data-stage=ok]"))
        assert ok[0].find_elements(By.CSS_SELECTOR, "td.files a"), "no links to its files"
        ok[0].find_element(By.CSS_SELECTOR, "button.show").click()
        wait.until(lambda d: [c for c in d.find_elements(By.CSS_SELECTOR, "#finished-charts .chart")
                              if int(c.get_attribute("data-points") or 0) > 0])
        if screenshot:
            driver.execute_script("window.scrollTo(0, 0)")
            driver.save_screenshot(screenshot)
        wait.until(lambda d: "ended" in d.find_element(By.ID, "run-state").text)
        for n in ("1", "2"):
            stage = driver.find_element(
                By.CSS_SELECTOR, "#samples tr[data-number='%s']" % n).get_attribute("data-stage")
            assert stage == "ok", "sample %s: %s" % (n, stage)

        # Ctrl-C while the page is connected: the linger ends, and so does inlet-run.
        run.send_signal(signal.SIGINT)
        status = run.wait(timeout=30)
        assert status == 0, "inlet-run ended with %d:\n%s" % (status, "".join(stderr))
        wait.until(lambda d: "server closed" in d.find_element(By.ID, "run-state").text)
    except Exception:
        print("".join(stderr), file=sys.stderr)
        raise
    finally:
        driver.quit()
    print("the live view showed the run")


if __name__ == "__main__":
    main()
