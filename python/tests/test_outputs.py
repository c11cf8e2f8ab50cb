"""The package's writers (vesperlanthorn.distributed's -o, the report
pages) write their files by the command's own rules: links followed and
kept, modes kept, descriptors' names written where the descriptor stands,
the target checked before the work, the system's reason on a failure."""

import os
import stat

import pytest

import vesperlanthorn as vl
from vesperlanthorn import _block
from vesperlanthorn import distributed as vd
from vesperlanthorn import report

REPORT = b"run,seed\n0,1\n"
SUMMARY = "vesperlanthorn campaign: 1 run\n"


@pytest.fixture
def study(monkeypatch):
    """distributed.main with its study replaced: the calls it made."""
    calls = []

    def run_study(command, args, **keywords):
        calls.append((command, args))
        return REPORT, SUMMARY

    monkeypatch.setattr(vd, "run_study", run_study)
    return calls


def main(*args):
    return vd.main(["campaign", "--runs", "1", *map(str, args)])


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def test_distributed_keeps_links_and_modes(tmp_path, study, capsys):
    os.symlink("results/r.csv", tmp_path / "dangling.csv")
    (tmp_path / "results").mkdir()
    private = tmp_path / "private.csv"
    private.write_bytes(b"old")
    private.chmod(0o600)
    os.symlink("private.csv", tmp_path / "to-private.csv")
    for name, written in [("dangling.csv", "results/r.csv"), ("to-private.csv", "private.csv"),
                          ("private.csv", "private.csv")]:
        assert main("-o", tmp_path / name) == 0, capsys.readouterr().err
        assert (tmp_path / written).read_bytes() == REPORT
        assert capsys.readouterr().out == SUMMARY
    assert os.path.islink(tmp_path / "dangling.csv") and os.path.islink(tmp_path / "to-private.csv")
    assert mode(private) == 0o600
    assert sorted(os.listdir(tmp_path)) == ["dangling.csv", "private.csv", "results",
                                            "to-private.csv"]


def test_distributed_checks_its_options_and_target_before_the_study(tmp_path, study, capsys,
                                                                    monkeypatch):
    monkeypatch.chdir(tmp_path)
    cases = [
        (["-o", "nodir/r.csv"], "nodir/r.csv: cannot create the output file: No such file or directory"),
        (["-o", "--no-progress"], "option -o needs a value, found the option '--no-progress'"),
        (["--shards", "x"], "--shards: expected a whole number of 1 or more, found 'x'"),
        (["--shards=0"], "--shards: expected a whole number of 1 or more, found '0'"),
        (["-o", "a.csv", "-o", "b.csv"], "option -o given twice"),
        (["--no-progress=yes"], "option --no-progress takes no value"),
        (["--scheduler"], "option --scheduler needs a value"),
        (["-o", "/dev/fd/97"], "/dev/fd/97: cannot write to descriptor 97: Bad file descriptor"),
    ]
    for args, message in cases:
        assert main(*args) == 2, args
        err = capsys.readouterr().err
        assert err.startswith("vesperlanthorn: " + message), (args, err)
        assert "Traceback" not in err
    assert study == []
    assert os.listdir(tmp_path) == []


def appending_stdout(log, call):
    """call() with descriptor 1 appending to log, as after `>> log`."""
    saved = os.dup(1)
    appending = os.open(log, os.O_WRONLY | os.O_APPEND)
    os.dup2(appending, 1)
    try:
        return call()
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(appending)


def test_distributed_writes_to_the_descriptor_it_names(tmp_path, study, capsys):
    log = tmp_path / "log.txt"
    for name in ["/dev/stdout", "-", "/proc/self/fd/1"]:
        log.write_bytes(b"earlier\n")
        status = appending_stdout(log, lambda: main("-o", name))
        assert status == 0
        assert log.read_bytes() == b"earlier\n" + REPORT, name
        # The summary goes to standard error, out of the report's way.
        assert capsys.readouterr().err == SUMMARY


def test_a_full_disk_gives_the_systems_reason(study, capsys):
    assert main("-o", "/dev/full") == 1
    assert capsys.readouterr().err == ("vesperlanthorn: /dev/full: cannot write the output file: "
                                       "No space left on device\n")


def test_the_report_page_keeps_links_and_modes_and_checks_its_target_first(tmp_path):
    outputs = tmp_path / "outputs.csv"
    outputs.write_text(",".join(("step",) + vl.OUTPUT_COLUMNS) + "\n0" + ",1" * 9 + "\n")
    page = tmp_path / "page.html"
    page.write_text("old")
    page.chmod(0o600)
    os.symlink("page.html", tmp_path / "link.html")
    report.make_report([outputs], tmp_path / "link.html")
    assert os.path.islink(tmp_path / "link.html")
    assert page.read_text().startswith("<!DOCTYPE html>")
    assert mode(page) == 0o600
    # The missing folder is named before any input is read (this one does not exist).
    with pytest.raises(report.ReportError, match=r"nodir/p.html: cannot create the output file: "
                                                 r"No such file or directory"):
        report.make_report([tmp_path / "missing.csv"], tmp_path / "nodir" / "p.html")


def test_an_output_file_appears_only_when_committed(tmp_path):
    target = tmp_path / "out.csv"
    with _block._OutputFile(target) as f:
        f.write(b"partial")
    assert os.listdir(tmp_path) == []
    with _block._OutputFile(target) as f:
        f.write("caf\u00e9\n")
        f.write(b"rows\n")
        f.commit()
        with pytest.raises(ValueError, match="closed"):
            f.write(b"more")
    assert target.read_bytes() == "caf\u00e9\nrows\n".encode()
    assert _block._output_descriptor("/dev/stderr") == 2
    assert _block._output_descriptor(target) is None


def test_the_report_page_goes_to_standard_output_and_its_note_to_standard_error(tmp_path, capsys):
    outputs = tmp_path / "outputs.csv"
    outputs.write_text(",".join(("step",) + vl.OUTPUT_COLUMNS) + "\n0" + ",1" * 9 + "\n")
    log = tmp_path / "log.txt"
    log.write_bytes(b"earlier\n")
    assert appending_stdout(log, lambda: report.main([str(outputs), "-o", "/dev/stdout"])) == 0
    text = log.read_text()
    assert text.startswith("earlier\n<!DOCTYPE html>") and text.endswith("</html>\n")
    assert capsys.readouterr().err == "vesperlanthorn.report: wrote /dev/stdout\n"
