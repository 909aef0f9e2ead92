#!/usr/bin/env python3
"""Runs the benchmarks behind the everyday-speed goals and prints figure, goal and met or not.

Usage: scripts/bench-report.py [BENCH_DIR]   (default build-bench/bench, as `make bench` builds it)

Each program runs once, offscreen, with its JSON written next to it; a program that is missing
or fails gives "n/a" rows instead of stopping the report. Figures are wall-clock milliseconds
unless the row says otherwise; on a loaded machine they are noisy, so say the load with them.
"""
import json
import os
import subprocess
import sys

BENCH_DIR = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench"

# program path under BENCH_DIR -> extra arguments
PROGRAMS = {
    "store/pellumo_store_bench": [],
    "chat/binder/pellumo_chat_binder_bench": [],
    # Short iterations on a shared machine: the median of five runs.
    "main/window/pellumo_main_window_bench": ["--benchmark_repetitions=5",
                                              "--benchmark_filter=^BM_(OneConversationChanges|SyncOneConversationChanges|"
                                              "SyncPassFiveChanged|SyncPassFiveChangedWhileMade)/"],
    "main/list/pellumo_main_list_bench": ["--benchmark_repetitions=5",
                                          "--benchmark_filter=BM_FirstBuild|BM_LaterSlice|BM_OneConversationChanges|"
                                          "BM_ScrollStep|BM_SearchKeystroke"],
    "main/pellumo_main_bench": ["--benchmark_filter=BM_UpdatedByPassThenItems|BM_SaveSnapshot|BM_SnapshotRewriteAll"],
    "chat/binder/pellumo_chat_media_send_bench": ["--benchmark_filter=BM_SendFiftyPictures/16"],
    "chat/pellumo_chat_list_bench": ["--benchmark_filter=BM_BuildRow|BM_ScrollPictures|BM_HostileBubble"],
    "chat/history/pellumo_chat_history_bench": ["--benchmark_filter=SearchInChat"],
    "app/pellumo_chat_files_bench": [],
    "notes/pellumo_notes_bench": [],
    "notes/pellumo_notes_editor_bench": ["--benchmark_filter=Keystroke"],
    "favorites/pellumo_favorites_page_bench": ["--benchmark_filter=BM_Resize"],
}

# A signed-in start over a store of 1,000,000 and of 10,000,000 messages (built once, minutes).
PROGRAMS["app/pellumo_signed_in_start_bench"] = []

# 200,000 conversations in pages of 10,000: the load and an incoming message after it (the same
# program as above, run once more for these alone).
PROGRAMS["main/window/pellumo_main_window_bench#bulk"] = ["--benchmark_filter=^BM_BulkConversation"]

# The moments page and posting, the block list, the QR card and the app lock.
PROGRAMS.update({
    "moments/pellumo_moments_bench": ["--benchmark_filter=BM_ThumbnailBurst|BM_PostNineImages|BM_MomentBulk.*/100000"],
    "settings/pellumo_settings_bench": ["--benchmark_filter=BM_BlockListUnnamedUsers|BM_AnnouncementsBulk|"
                                        "BM_DevicesBulk|BM_AuthorisedAppsBulk|BM_BlockedUsersBulk|BM_TrustedDevicesBulk"],
    "capture/pellumo_capture_bench": ["--benchmark_filter=BM_RenderStyledQr|BM_HugePngToFirstPaint"],
    "security/pellumo_security_bench": ["--benchmark_filter=BM_SixthDigitToAnswer"],
})

# Lists the service sends in bulk: a group of 100,000 members, 10,000 friend requests (the
# announcements' row runs with the settings benchmark above).
PROGRAMS.update({
    "groups/pellumo_groups_bench": ["--benchmark_filter=/100000"],
    "contacts/pellumo_contacts_bench": ["--benchmark_filter=NewFriends.*/10000"],
})

# Pictures from outside: a friend's avatar and a picture in the viewer, both a PNG of about 0.4 MB
# that declares 11000 x 11000 pixels.
PROGRAMS.update({
    "app/bench_app_avatar_decode": ["--benchmark_filter=BM_HugeAvatarOfAFriend"],
})

# The Me area's lists of 100,000 (devices, authorised apps, blocked users, trusted devices; the
# settings benchmark above) and a ledger page of 100,000 entries.
PROGRAMS["wallet/pellumo_wallet_bench"] = ["--benchmark_filter=BM_LedgerBulk"]

# Favourites and notes at 100,000 (the program's own pages of 100), the sticker panel over 10,000
# stickers and a pack of 10,000 groups.
PROGRAMS["favorites/pellumo_favorites_page_bench#bulk"] = [
    "--benchmark_filter=BM_FavoritesBulk.*/100000|BM_NotesBulkSync/100000|BM_StickerPanelBulk"]

# Documents from outside: a PDF of 100,000 pages.
PROGRAMS["capture/pellumo_documents_bench"] = ["--benchmark_filter=HundredThousand"]

# Save as of a received file of 1 GiB, and the same copy in one GUI-thread turn for reference.
PROGRAMS["capture/pellumo_save_copy_bench"] = []

# Every list the service sends, served long through the signed-in controller (the bulk sweep).
PROGRAMS["app/pellumo_bulk_sweep_bench"] = []

# Answers of up to 16 MB taken by the services that read lists.
PROGRAMS["app/pellumo_large_answer_bench"] = []

# One frame of 20,000 messages, pushed or a sync answer, stored by the engine over several turns.
PROGRAMS["engine/pellumo_engine_bench#turns"] = ["--benchmark_filter=BM_LongFrameTurns"]


def run(program, args):
    # "program#part": the same program run again with other arguments, its JSON kept apart.
    name, _, part = program.partition("#")
    path = os.path.join(BENCH_DIR, name)
    if not os.access(path, os.X_OK):
        print(f"  (missing: {path})", file=sys.stderr)
        return []
    out = path + (f".{part}" if part else "") + ".json"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    print(f"running {program} ...", file=sys.stderr, flush=True)
    done = subprocess.run([path, f"--benchmark_out={out}", "--benchmark_out_format=json", *args],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(out):
        print(f"  ({program} failed: exit {done.returncode})", file=sys.stderr)
        return []
    with open(out, encoding="utf-8") as f:
        return json.load(f).get("benchmarks", [])


def ms(bench):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench.get("time_unit", "ns")]
    return bench["real_time"] * scale


def find(benches, prefix):
    """The median of a repeated benchmark, else its one run."""
    for bench in benches:
        if bench["name"].startswith(prefix) and bench.get("aggregate_name") == "median":
            return bench
    for bench in benches:
        if bench["name"].startswith(prefix) and bench.get("run_type", "iteration") == "iteration":
            return bench
    return None


def exact(benches, name):
    """The median of a repeated benchmark of exactly that name (with its arguments), else its one run."""
    for kind in ("median", None):
        for bench in benches:
            base = bench.get("run_name", bench["name"])
            if base != name and bench["name"] != name:
                continue
            if kind and bench.get("aggregate_name") == kind:
                return bench
            if not kind and bench.get("run_type", "iteration") == "iteration":
                return bench
    return None


def conversation_rows(results, row):
    """The conversation list and the main window at 5,000 and 50,000 conversations."""
    window = results["main/window/pellumo_main_window_bench"]
    listing = results["main/list/pellumo_main_list_bench"]
    main = results["main/pellumo_main_bench"]

    def at(benches, name, size):
        return exact(benches, f"{name}/{size}")

    def figure_row(path, bench, goal_ms):
        if not bench:
            row(path, "n/a", f"<= {goal_ms}", None)
            return
        row(path, f"{ms(bench):.2f}", f"<= {goal_ms}", ms(bench) <= goal_ms)

    def ratio_row(path, large, small, goal):
        if not (large and small):
            row(path, "n/a", f"<= {goal}x", None)
            return
        ratio = ms(large) / ms(small)
        row(path, f"{ratio:.2f}x ({ms(large):.2f} vs {ms(small):.2f})", f"<= {goal}x", ratio <= goal)

    # One conversation changing in place, straight into the window (rows as the sync makes them).
    one = {n: at(window, "BM_OneConversationChanges", n) for n in (500, 5000, 50000)}
    figure_row("one conversation changes, 5,000 conversations", one[5000], 8)
    ratio_row("one conversation changes, 5,000 vs 500", one[5000], one[500], 1.5)
    figure_row("one conversation changes, 50,000 conversations", one[50000], 8)
    ratio_row("one conversation changes, 50,000 vs 5,000", one[50000], one[5000], 1.5)

    # From the sync's signal to the painted list: the list alone, then the whole window.
    listed = {n: at(listing, "BM_OneConversationChanges", n) for n in (5000, 50000)}
    figure_row("list: one conversation changes (sync to painted), 5,000", listed[5000], 8)
    figure_row("list: one conversation changes (sync to painted), 50,000", listed[50000], 8)
    ratio_row("list: one conversation changes, 50,000 vs 5,000", listed[50000], listed[5000], 1.5)
    # The same while a long list is still being made a slice of rows per turn.
    making = {n: at(listing, "BM_OneConversationChangesWhileMade", n) for n in (5000, 50000)}
    figure_row("list: one conversation changes while the list is being made, 5,000", making[5000], 8)
    figure_row("list: one conversation changes while the list is being made, 50,000", making[50000], 8)
    synced = {n: at(window, "BM_SyncOneConversationChanges", n) for n in (5000, 50000)}
    ratio_row("window: one conversation changes from the sync, 50,000 vs 5,000", synced[50000], synced[5000], 1.5)
    five = {n: at(window, "BM_SyncPassFiveChanged", n) for n in (5000, 50000)}
    figure_row("sync pass over 5,000 conversations (five changed), then the painted list", five[5000], 16.7)
    figure_row("sync pass over 50,000 conversations (five changed), then the painted list", five[50000], 8)
    ratio_row("sync pass (five changed), 50,000 vs 5,000", five[50000], five[5000], 1.5)
    making = {n: at(window, "BM_SyncPassFiveChangedWhileMade", n) for n in (5000, 50000)}
    figure_row("sync pass (five changed) while the list is being made, 5,000", making[5000], 16.7)
    figure_row("sync pass (five changed) while the list is being made, 50,000", making[50000], 8)
    for n, label in ((5000, "5,000"), (50000, "50,000")):
        figure_row(f"sync pass over {label} conversations, the sync's share",
                   at(main, "BM_UpdatedByPassThenItems", n), 16.7)

    # The snapshot for the next start: the records of a pass's five changes, and every record
    # written again (new names), a slice per event-loop turn.
    for n, label in ((5000, "5,000"), (50000, "50,000")):
        figure_row(f"list snapshot written after a pass of five, {label} conversations",
                   at(main, "BM_SaveSnapshot", n), 16.7)
    rewrite = find(main, "BM_SnapshotRewriteAll/50000/")
    if rewrite and "longest_turn_ms" in rewrite:
        row("list snapshot, every record written again, 50,000: longest GUI-thread turn",
            f"{rewrite['longest_turn_ms']:.2f} ({rewrite['write_turns']:.0f} turns, {rewrite['write_ms']:.0f} in all)",
            "<= 16.7", rewrite["longest_turn_ms"] <= 16.7)
    else:
        row("list snapshot, every record written again, 50,000: longest GUI-thread turn", "n/a", "<= 16.7", None)

    built = {n: at(listing, "BM_FirstBuild", n) for n in (5000, 50000)}
    figure_row("list: first build, 5,000", built[5000], 16.7)
    figure_row("list: first build, 50,000", built[50000], 50)
    # The turns that make the rest of a long list after its first, a slice of rows each.
    later = at(listing, "BM_LaterSlice", 50000)
    figure_row("list: each later slice of 4,096 rows, 50,000", later, 16.7)
    keys = {n: at(listing, "BM_SearchKeystroke", n) for n in (5000, 50000)}
    figure_row("side search: one keystroke, 5,000 conversations", keys[5000], 16.7)
    figure_row("side search: one keystroke, 50,000 conversations", keys[50000], 16.7)
    scroll = {n: at(listing, "BM_ScrollStep", n) for n in (5000, 50000)}
    figure_row("list: one scroll step, 5,000", scroll[5000], 16.7)
    ratio_row("list: one scroll step, 50,000 vs 5,000 (held)", scroll[50000], scroll[5000], 1.55)


def is_word(bench):
    """A search term of one word; a phrase (words with spaces) has a row of its own."""
    return " " not in bench["name"].split("/")[2]


def phrase_row(searches, size, info_row):
    """Two words, each common, side by side in few texts: judged by the slowest query's goal."""
    phrases = [(b.get("median_ms", ms(b)), b) for b in searches if not is_word(b)]
    if not phrases:
        return
    figure, bench = max(phrases, key=lambda pair: pair[0])
    info_row(f"store search, two common words side by side in few texts, over {size} messages, slowest, median",
             f"{figure:.2f} ({bench['name'].split('/')[2]}, {bench['matches']:.0f} matches, "
             f"limit {bench['name'].split('/')[3]})")


def store_10m_rows(store, row, worker_row, info_row):
    """The store's search at ten times today's file: 10,000,000 messages in 50,000 conversations."""
    searches = [b for b in store if b["name"].startswith("Search10m/store/") and "matches" in b]
    if searches:
        worst = max(searches, key=ms)
        term, limit = worst["name"].split("/")[2], worst["name"].split("/")[3]
        row("store search, slowest query over 10,000,000 messages",
            f"{ms(worst):.2f} ({term}, limit {limit}, {worst.get('page_reads', 0):.0f} page reads)",
            "<= 30", ms(worst) <= 30)
        # The words rare in today's file, at ten times it (about ten times the matches).
        rare = [(b.get("median_ms", ms(b)), b) for b in searches if 0 < b.get("matches_1m", 0) < 100 and is_word(b)]
        if rare:
            figure, bench = max(rare, key=lambda pair: pair[0])
            term, limit = bench["name"].split("/")[2], bench["name"].split("/")[3]
            old = find(store, f"Search10m/raw/{term}/{limit}/")
            old_text = f"; the old query {old.get('median_ms', ms(old)):.2f}" if old else ""
            row("store search, slowest rare word at 10,000,000 messages (< 100 matches at 1,000,000), median",
                f"{figure:.2f} ({term}, {bench['matches']:.0f} matches, limit {limit}{old_text})", "< 1", figure < 1)
            # The side search asks for a page of 50.
            paged = [pair for pair in rare if pair[1]["name"].split("/")[3] == "50"]
            if paged:
                figure, bench = max(paged, key=lambda pair: pair[0])
                info_row("store search, slowest rare word at 10,000,000 messages, a page of 50 (as the side search asks)",
                         f"{figure:.2f} ({bench['name'].split('/')[2]}, {bench['matches']:.0f} matches)")
        phrase_row(searches, "10,000,000", info_row)
        fresh = max((b for b in searches if "fresh_connection_ms" in b), key=lambda b: b["fresh_connection_ms"],
                    default=None)
        if fresh:
            info_row("store search at 10,000,000 messages on a fresh connection (as the search worker runs it), slowest",
                     f"{fresh['fresh_connection_ms']:.2f} ({fresh['name'].split('/')[2]}, limit "
                     f"{fresh['name'].split('/')[3]}, {fresh['fresh_page_reads']:.0f} page reads)")
    else:
        row("store search over 10,000,000 messages", "n/a", "<= 30", None)
    shorts = [b for b in store if b["name"].startswith("SearchShort10m/store/") and "matches" in b]
    for title, group in (("common (>= 1,000 matches)", [b for b in shorts if b["matches"] >= 1000]),
                         ("rare or none, on the worker thread", [b for b in shorts if b["matches"] < 1000])):
        if not group:
            continue
        worst = max(group, key=ms)
        path = f"store search at 10,000,000 messages, two-code-point query, {title}"
        figure = f"{ms(worst):.2f} ({worst['name'].split('/')[2]}, limit {worst['name'].split('/')[3]})"
        if title.endswith("on the worker thread"):
            worker_row(path, figure)
        else:
            row(path, figure, "<= 30", ms(worst) <= 30)
    if not shorts:
        row("store search at 10,000,000 messages, two-code-point query", "n/a", "<= 30", None)
    small, large = find(store, "OpenAndMaxSeq/"), find(store, "OpenAndMaxSeq10m/")
    if small and large:
        info_row("store open and highest sequence per conversation, 10,000,000 messages in 50,000 conversations",
                 f"{ms(large):.1f} ({ms(large) / ms(small):.1f}x 1,000,000 in 5,000: {ms(small):.1f})")


def start_rows(results, row, info_row):
    """A signed-in start with the store already full, at today's size and ten times it."""
    start = results["app/pellumo_signed_in_start_bench"]
    for args, size in (("1000000/5000", "1,000,000 messages, 5,000 conversations"),
                       ("10000000/50000", "10,000,000 messages, 50,000 conversations")):
        paint = find(start, f"BM_SignedInStart/{args}/")
        if paint:
            figure = f"{paint['median_ms']:.0f} (GUI thread {paint['gui_cpu_ms']:.0f}; first start {paint['first_ms']:.0f})"
            row(f"signed-in start to the painted main window, {size}", figure, "<= 500", paint["median_ms"] <= 500)
        else:
            row(f"signed-in start to the painted main window, {size}", "n/a", "<= 500", None)
        memory = find(start, f"BM_SignedInStartResidentMemory/{args}/")
        if memory and memory.get("rss_mb", -1) > 0:
            row(f"signed-in start, the program's resident memory after 5 s (MB), {size}",
                f"{memory['rss_mb']:.0f} (peak {memory['peak_rss_mb']:.0f})", "<= 150", memory["rss_mb"] <= 150)
        else:
            row(f"signed-in start, the program's resident memory after 5 s (MB), {size}", "n/a", "<= 150", None)


def bulk_list_rows(results, row, rows):
    """Lists of any length: each step after loading within a frame, the load without a GUI-thread
    turn over 100 ms, and the resident memory under 600 MB."""
    groups = results["groups/pellumo_groups_bench"]
    requests = results["contacts/pellumo_contacts_bench"]
    settings = results["settings/pellumo_settings_bench"]
    moments = results["moments/pellumo_moments_bench"]

    # The memory of a list: the resident size once loaded, or (growth=True) its peak growth.
    def load_rows(title, bench, shown, growth=False):
        memory = (f"{title}, resident memory growth at peak (MB)", "peak_growth_mb", 300) if growth else \
            (f"{title}, resident memory once loaded (MB)", "rss_mb", 600)
        if not bench:
            row(f"{title}, longest GUI-thread turn while loading", "n/a", "<= 100", None)
            row(memory[0], "n/a", f"< {memory[2]}", None)
            return
        row(f"{title}, longest GUI-thread turn while loading",
            f"{bench['longest_turn_ms']:.1f} (CPU {bench['longest_turn_cpu_ms']:.1f}; loaded in {bench['loaded_ms']:.0f})",
            "<= 100", bench["longest_turn_ms"] <= 100 and shown(bench))
        row(memory[0], f"{bench[memory[1]]:.0f}", f"< {memory[2]}", bench[memory[1]] < memory[2])

    def step_row(title, bench):
        if not bench:
            row(title, "n/a", "<= 16.7", None)
            return
        row(title, f"{ms(bench):.2f}", "<= 16.7", ms(bench) <= 16.7)

    load_rows("group of 100,000 members", exact(groups, "BM_GroupInfoLoad/100000/iterations:1"),
              lambda b: b.get("loaded") == 1)
    step_row("group of 100,000 members, a redraw on a title change", exact(groups, "BM_GroupInfoRedraw/100000"))
    step_row("group of 100,000 members, one wheel step of the member list",
             exact(groups, "BM_GroupMemberListScroll/100000"))
    picker = exact(groups, "BM_MemberPickerOpen/100000/iterations:3")
    row("member picker over 100,000 members, longest GUI-thread turn while opening",
        f"{picker['longest_turn_ms']:.1f} (CPU {picker['longest_turn_cpu_ms']:.1f})" if picker else "n/a", "<= 100",
        picker["longest_turn_ms"] <= 100 if picker else None)

    load_rows("10,000 friend requests", exact(requests, "BM_NewFriendsLoad/10000/iterations:1"),
              lambda b: b.get("rows") == 10000)
    step_row("10,000 friend requests, a change of the requests", exact(requests, "BM_NewFriendsChange/10000"))
    step_row("10,000 friend requests, one wheel step of the list", exact(requests, "BM_NewFriendsScroll/10000"))

    bulk_moment = "a moment of 1,000 pictures and 100,000 comments"
    load_rows(bulk_moment, exact(moments, "BM_MomentBulkLoad/100000/iterations:1"), lambda b: b.get("loaded") == 1)
    step_row(f"{bulk_moment}, a render after it changed", exact(moments, "BM_MomentBulkChange/100000"))
    step_row(f"{bulk_moment}, one wheel step of the feed", exact(moments, "BM_MomentBulkScroll/100000"))

    conversations = results["main/window/pellumo_main_window_bench#bulk"]
    load_rows("200,000 conversations in pages of 10,000", exact(conversations, "BM_BulkConversationsLoad/200000/iterations:1"),
              lambda b: b.get("rows") == 200000)
    step_row("200,000 conversations, an incoming message (its pass to the painted list)",
             exact(conversations, "BM_BulkConversationMessage/200000"))

    favourites = results["favorites/pellumo_favorites_page_bench#bulk"]
    load_rows("100,000 favourites in pages of 100, shown", exact(favourites, "BM_FavoritesBulkLoad/100000/iterations:1"),
              lambda b: b.get("loaded") == 1 and b.get("rows") == 100000, growth=True)
    step_row("100,000 favourites, one wheel step of the page", exact(favourites, "BM_FavoritesBulkScroll/100000"))
    keystroke = exact(favourites, "BM_FavoritesBulkSearchKeystroke/100000")
    row("100,000 favourites, a search keystroke", f"{ms(keystroke):.1f}" if keystroke else "n/a", "<= 100",
        ms(keystroke) <= 100 if keystroke else None)
    notes = exact(favourites, "BM_NotesBulkSync/100000/iterations:1")
    load_rows("100,000 notes in pages of 100, synced and shown", notes,
              lambda b: b.get("loaded") == 1 and b.get("rows") == 100000, growth=True)
    if notes:
        rows_note = f"{notes['notes_file_writes']:.0f} writes of the notes file"
        rows.append(("100,000 notes, how often the notes file was written", rows_note, "", "for comparison"))
    opened = exact(favourites, "BM_StickerPanelBulkOpen/10000")
    row("sticker panel over 10,000 stickers and a pack of 10,000 groups, opened and painted",
        f"{ms(opened):.1f} ({opened['buttons_made']:.0f} buttons)" if opened else "n/a", "<= 100",
        ms(opened) <= 100 and opened.get("inside_window") == 1 if opened else None)
    step_row("sticker panel over 10,000 stickers, one wheel step of the grid",
             exact(favourites, "BM_StickerPanelBulkScroll/10000"))

    news = exact(settings, "BM_AnnouncementsBulk/10000/iterations:1")
    load_rows("10,000 announcements for a list of 20", news, lambda b: b.get("rows") == 20)
    row("10,000 announcements for a list of 20, a change of the list",
        f"{news['change_ms']:.2f} ({news['rows']:.0f} rows)" if news else "n/a", "<= 16.7",
        news["change_ms"] <= 16.7 and news.get("rows") == 20 if news else None)


def me_list_rows(results, row):
    """The Me area's lists at 100,000 entries: each page loaded, painted, scrolled and closed with no
    GUI-thread turn over 100 ms, its peak resident memory grown by under 300 MB and no widget per
    row, and one wheel step of the list painted within a frame."""
    settings = results["settings/pellumo_settings_bench"]
    wallet = results["wallet/pellumo_wallet_bench"]
    lists = (("100,000 signed-in devices", exact(settings, "BM_DevicesBulk/100000/iterations:1")),
             ("100,000 authorised apps", exact(settings, "BM_AuthorisedAppsBulk/100000/iterations:1")),
             ("100,000 blocked users without a name", exact(settings, "BM_BlockedUsersBulk/100000/iterations:1")),
             ("100,000 trusted devices", exact(settings, "BM_TrustedDevicesBulk/100000/iterations:1")),
             ("100,000 ledger entries in one page", exact(wallet, "BM_LedgerBulk/100000/iterations:1")))
    for title, bench in lists:
        if not bench:
            row(f"{title}, longest GUI-thread turn (load, scroll, close)", "n/a", "<= 100", None)
            row(f"{title}, peak resident growth (MB)", "n/a", "< 300", None)
            row(f"{title}, one wheel step of the list", "n/a", "<= 16.7", None)
            continue
        held = f", {bench['held']:.0f} held" if "held" in bench else ""
        row(f"{title}, longest GUI-thread turn (load, scroll, close)",
            f"{bench['longest_turn_ms']:.1f} (CPU {bench['longest_turn_cpu_ms']:.1f}; shown in {bench['loaded_ms']:.0f}; "
            f"{bench['rows_painted']:.0f} rows painted, {bench['widgets_made']:.0f} row widgets{held})",
            "<= 100", bench["longest_turn_ms"] <= 100 and bench["widgets_made"] == 0)
        row(f"{title}, peak resident growth (MB)", f"{bench['peak_growth_mb']:.0f} (resident {bench['rss_mb']:.0f})",
            "< 300", bench["peak_growth_mb"] < 300)
        row(f"{title}, one wheel step of the list", f"{bench['scroll_step_ms']:.2f}", "<= 16.7",
            bench["scroll_step_ms"] <= 16.7)


def bulk_sweep_rows(results, row):
    """The bulk sweep's lists: from the sign-in to the page opened, scrolled and closed, the longest
    GUI-thread turn and the growth of the resident memory; signing in with every list short for
    comparison. A list named with a shorter length waits for its mend on another branch."""
    benches = results["app/pellumo_bulk_sweep_bench"]
    if not benches:
        row("bulk sweep", "n/a", "", None)
        return
    for bench in benches:
        if bench.get("run_type", "iteration") != "iteration":
            continue
        parts = bench["name"].split("/")
        name = parts[1] if len(parts) > 1 else bench["name"]
        entries = f"{bench.get('entries', 0):,.0f}"
        if bench.get("error_occurred") or not bench.get("shown"):
            row(f"bulk list: {name} ({entries}), longest GUI-thread turn", "n/a", "<= 100", None)
            continue
        row(f"bulk list: {name} ({entries}), longest GUI-thread turn",
            f"{bench['longest_turn_ms']:.1f} (CPU {bench['longest_turn_cpu_ms']:.1f})", "<= 100",
            bench["longest_turn_ms"] <= 100)
        row(f"bulk list: {name} ({entries}), resident growth (MB)",
            f"{bench['peak_growth_mb']:.0f} (resident {bench['rss_mb']:.0f})", "< 300", bench["peak_growth_mb"] < 300)


def large_answer_rows(results, row):
    """Answers of up to 16 MB taken by the services that read lists: from the request until the
    service holds what it keeps, the longest GUI-thread turn."""
    benches = results["app/pellumo_large_answer_bench"]
    if not benches:
        row("large answers", "n/a", "", None)
        return
    for bench in benches:
        if bench.get("run_type", "iteration") != "iteration":
            continue
        parts = bench["name"].split("/")
        name = parts[1] if len(parts) > 1 else bench["name"]
        title = f"large answer: {name} ({bench.get('answer_mb', 0):.1f} MB), longest GUI-thread turn"
        if bench.get("error_occurred"):
            row(title, "n/a", "<= 100", None)
            continue
        row(title, f"{bench['longest_turn_ms']:.1f} (CPU {bench['longest_turn_cpu_ms']:.1f})", "<= 100",
            bench["longest_turn_ms"] <= 100)


def long_frame_rows(results, row):
    """One frame of 20,000 messages, pushed or a sync answer, with the WAL copied aside as the
    host copies it: the most the engine stores in one turn of the GUI thread (its bound is 2,000
    messages or 1 MiB), and its longest turn (goal 100 ms) with the time that turn spent blocked;
    and the largest the WAL grew while a frame of 60,000 was stored (the slices wait for its copy,
    so that it starts over along the way: at most 6,000 pages of 4 KiB with their headers)."""
    benches = results["engine/pellumo_engine_bench#turns"]
    longest = find(benches, "BM_LongFrameTurns/sync_answer:0/host_copy:1/messages:60000/")
    title = "pushed frame of 60,000 messages, largest WAL (MiB)"
    if not longest or longest.get("error_occurred"):
        row(title, "n/a", "<= 23.6", None)
    else:
        row(title, f"{longest['largest_wal_mb']:.1f}", "<= 23.6", longest["largest_wal_mb"] <= 23.6)
    for arg, what in (("0", "pushed frame"), ("1", "sync answer")):
        bench = find(benches, f"BM_LongFrameTurns/sync_answer:{arg}/host_copy:1/messages:20000/")
        title = f"{what} of 20,000 messages, most stored in one turn"
        if not bench or bench.get("error_occurred"):
            row(title, "n/a", "<= 2000", None)
            row(f"{what} of 20,000 messages, longest turn", "n/a", "<= 100", None)
            continue
        row(title, f"{bench['most_per_turn']:.0f} ({bench['turns']:.0f} turns)", "<= 2000",
            bench["most_per_turn"] <= 2000)
        row(f"{what} of 20,000 messages, longest turn",
            f"{bench['longest_turn_ms']:.1f} (CPU {bench['longest_turn_cpu_ms']:.1f}, "
            f"blocked {bench.get('longest_turn_blocked_ms', 0):.1f})", "<= 100",
            bench["longest_turn_ms"] <= 100)


def moments_rows(results, row):
    """The moments page and posting, the block list, the QR card and the app lock."""
    moments = results["moments/pellumo_moments_bench"]
    burst = find(moments, "BM_ThumbnailBurst")
    if burst:
        row("moments page, first build with 200 moments (100 thumbnails coming)",
            f"{burst['first_build_ms']:.1f} ({burst['first_build_share']:.3f} of building all at once)",
            "<= 150", burst["first_build_ms"] <= 150)
        row("moments page, longest event-loop turn while the other cards are built",
            f"{burst['longest_build_step_ms']:.1f}", "<= 16.7", burst["longest_build_step_ms"] <= 16.7)
        row("moments page, renders during a 100-thumbnail burst", f"{burst['renders_in_burst']:.0f}",
            "<= 10", burst["renders_in_burst"] <= 10)
        row("moments page, one render at 200 vs 20 moments",
            f"{burst['render_ratio']:.2f}x ({burst['render_ms']:.2f} vs {burst['render_ms_20']:.2f})",
            "<= 2x", burst["render_ratio"] <= 2)
    else:
        row("moments page under a thumbnail burst", "n/a", "", None)
    post = find(moments, "BM_PostNineImages")
    if post:
        kept = post.get("order_kept", 0) == 1
        # The local peer serves on the GUI thread: its CPU during the run bounds the run from below.
        gui = post.get("run_gui_cpu_ms")
        gui_text = f"; GUI thread {gui:.0f}" if gui is not None else ""
        row("posting nine pictures, the run vs the sum of the nine uploads",
            f"{post['run_over_sum']:.2f} ({post['run_ms']:.0f} vs {post['sum_of_uploads_ms']:.0f}{gui_text}"
            f"{'' if kept else ', ORDER LOST'})", "<= 0.5", post["run_over_sum"] <= 0.5 and kept)
    else:
        row("posting nine pictures", "n/a", "<= 0.5", None)

    block = find(results["settings/pellumo_settings_bench"], "BM_BlockListUnnamedUsers")
    if block:
        row("block list, 500 users without a name, until the names in view show",
            f"{block['names_in_view_ms']:.1f} ({block['lookups']:.0f} look-ups, {block['rows']:.0f} row widgets)",
            "<= 50", block["names_in_view_ms"] <= 50 and block["rows"] == 0)
    else:
        row("block list, 500 users without a name", "n/a", "<= 50", None)

    qr = find(results["capture/pellumo_capture_bench"], "BM_RenderStyledQr")
    if qr:
        share = qr.get("dots_share")
        share_text = f" (dots {share:.2f} of one path of them all)" if share else ""
        row("the styled QR card at 820 px", f"{ms(qr):.1f}{share_text}", "<= 30", ms(qr) <= 30)
    else:
        row("the styled QR card at 820 px", "n/a", "<= 30", None)

    security = results["security/pellumo_security_bench"]
    for arg, title in (("1", "right"), ("0", "wrong")):
        digit = find(security, f"BM_SixthDigitToAnswer/{arg}/")
        if not digit:
            row(f"six-digit passcode ({title}) to answer", "n/a", "<= 5", None)
            continue
        row(f"six-digit passcode ({title}) to answer, GUI-thread CPU",
            f"{digit['gui_cpu_ms']:.2f} (answer {ms(digit):.0f}, longest turn {digit['longest_digit_ms']:.2f})",
            "<= 5", digit["gui_cpu_ms"] <= 5)


def picture_rows(results, row):
    """A hostile picture (11000 x 11000 pixels in 0.4 MB) as a friend's avatar and in the viewer."""
    avatar = find(results["app/bench_app_avatar_decode"], "BM_HugeAvatarOfAFriend")
    if avatar and avatar.get("shown") == 1:
        row("avatar of 11000 x 11000 pixels, longest GUI-thread turn until painted",
            f"{avatar['longest_turn_ms']:.2f} (CPU {avatar['longest_turn_cpu_ms']:.2f}; shown after "
            f"{avatar['shown_ms']:.0f})", "< 16.7", avatar["longest_turn_ms"] < 16.7)
        row("avatar of 11000 x 11000 pixels, resident memory growth at peak (MB)",
            f"{avatar['peak_growth_mb']:.1f}", "< 50", avatar["peak_growth_mb"] < 50)
    else:
        row("avatar of 11000 x 11000 pixels", "n/a", "< 16.7", None)
    viewer = find(results["capture/pellumo_capture_bench"], "BM_HugePngToFirstPaint")
    if viewer and viewer.get("shown") == 1:
        row("viewer opens 11000 x 11000 pixels, to the first painted picture", f"{ms(viewer):.0f}", "<= 1000",
            ms(viewer) <= 1000)
        row("viewer opens 11000 x 11000 pixels, resident memory growth at peak (MB)",
            f"{viewer['peak_growth_mb']:.1f}", "< 200", viewer["peak_growth_mb"] < 200)
    else:
        row("viewer opens 11000 x 11000 pixels", "n/a", "<= 1000", None)


def document_rows(results, row):
    """A PDF of 100,000 tiny pages (12 MB): opened, shown and zoomed measuring only the pages shown."""
    documents = results["capture/pellumo_documents_bench"]
    for name, title, goal in (("BM_HundredThousandPagesToFirstPaintedPage", "to the first painted page", 400),
                              ("BM_HundredThousandPagesZoomStep", "one zoom step and its frame", 16.7)):
        bench = find(documents, name)
        row(f"PDF of 100,000 pages, {title}", f"{ms(bench):.2f}" if bench else "n/a", f"<= {goal}",
            ms(bench) <= goal if bench else None)
    opened = find(documents, "BM_HundredThousandPagesToFirstPaintedPage")
    turn = opened.get("longest_turn_ms") if opened else None
    row("PDF of 100,000 pages, longest GUI-thread turn from the open to the window's close",
        f"{turn:.1f} (CPU {opened['longest_turn_cpu_ms']:.1f})" if turn is not None else "n/a", "<= 50",
        turn <= 50 if turn is not None else None)


def save_copy_rows(results, row, info_row):
    """Save as of a received file of 1 GiB: copied on a worker while the GUI thread goes on."""
    saves = results["capture/pellumo_save_copy_bench"]
    save = find(saves, "BM_SaveAsOfAReceivedFile")
    if save and save.get("saved") == 1:
        row("save as of a 1 GiB file, longest GUI-thread turn until told saved",
            f"{save['longest_turn_ms']:.2f} (CPU {save['longest_turn_cpu_ms']:.2f}; saved after {ms(save):.0f})",
            "<= 16.7", save["longest_turn_ms"] <= 16.7)
    else:
        row("save as of a 1 GiB file, longest GUI-thread turn", "n/a", "<= 16.7", None)
    before = find(saves, "BM_SaveAsCopyOnTheGuiThread")
    if before:
        info_row("save as of a 1 GiB file, the same copy in one GUI-thread turn", f"{ms(before):.0f}")


def notes_files_rows(results, row, info_row):
    """The files page, the notes (store, sync, editor) and the favourites page."""
    files = results["app/pellumo_chat_files_bench"]
    small, large = find(files, "BM_CollectChatFilesOffGuiThread/30/"), find(files, "BM_CollectChatFilesOffGuiThread/300/")
    if small and large and "gui_cpu_ms" in large:
        row("files page, 300 chats' files (9,000) read on the worker, GUI-thread CPU",
            f"{large['gui_cpu_ms']:.2f} ({large['files']:.0f} files)", "<= 30", large["gui_cpu_ms"] <= 30)
        ratio = ms(large) / ms(small)
        figure = f"{ratio:.2f}x ({ms(large):.1f} vs {ms(small):.1f})"
        if large.get("cpu_ms") and small.get("cpu_ms"):
            figure += f"; CPU {large['cpu_ms'] / small['cpu_ms']:.2f}x"
        row("files page, the read on the worker, 300 vs 30 chats", figure, "<= 11x", ratio <= 11)
        before = find(files, "BM_CollectChatFiles/300/")
        if before:
            info_row("files page, the same read on the GUI thread, 300 chats", f"{ms(before):.2f}")
    else:
        row("files page, 300 chats' files read on the worker", "n/a", "<= 30", None)

    notes = results["notes/pellumo_notes_bench"]
    save = find(notes, "BM_SaveInLargeAccount/warm:1/background:1")
    at_once = find(notes, "BM_SaveInLargeAccount/warm:1/background:0")
    if save:
        figure = f"{ms(save):.2f}"
        if at_once:
            figure += f" (at once {ms(at_once):.1f}, {ms(at_once) / ms(save):.0f}x)"
        row("notes, one save among 1,000 notes (6.7 MB), GUI thread", figure, "<= 30", ms(save) <= 30)
    else:
        row("notes, one save among 1,000 notes (6.7 MB), GUI thread", "n/a", "<= 30", None)
    cold = find(notes, "BM_SaveInLargeAccount/warm:0/background:1")
    if cold:
        info_row("notes, a save after another program rewrote the file (read whole)", f"{ms(cold):.2f}")
    sync = find(notes, "BM_FirstSync/notes:1000/background:1")
    if sync and "longest_stall_ms" in sync:
        figure = f"{sync['longest_stall_ms']:.2f} (CPU {sync.get('longest_stall_cpu_ms', 0):.2f})"
        row("notes, first sync of 1,000 notes, longest GUI stall", figure, "<= 16.7", sync["longest_stall_ms"] <= 16.7)
    else:
        row("notes, first sync of 1,000 notes, longest GUI stall", "n/a", "<= 16.7", None)

    editor = results["notes/pellumo_notes_editor_bench"]
    keys, bare = find(editor, "BM_Keystroke/"), find(editor, "BM_KeystrokeBareTextEdit/")
    if keys and "ratio" in keys:
        figure = f"{keys['ratio']:.2f}x ({keys['large_p95_ms']:.2f} vs {keys['small_p95_ms']:.2f})"
        row("note editor, keystroke p95, 2,000 vs 20 blocks", figure, "<= 2x", keys["ratio"] <= 2)
    else:
        row("note editor, keystroke p95, 2,000 vs 20 blocks", "n/a", "<= 2x", None)
    if keys and "large_pause_turn_ms" in keys:
        info_row("note editor, longest turn once typing pauses (Qt's layout catches up), 2,000 blocks",
                 f"{keys['large_pause_turn_ms']:.2f} (20 blocks {keys['small_pause_turn_ms']:.2f})")
    if bare and "ratio" in bare:
        info_row("bare QTextEdit, the same keystrokes (Qt's own layout)",
                   f"{bare['ratio']:.2f}x ({bare['large_p95_ms']:.2f} vs {bare['small_p95_ms']:.2f})")

    page = results["favorites/pellumo_favorites_page_bench"]
    step, sweep = find(page, "BM_ResizeStep"), find(page, "BM_ResizeSweep")
    if step:
        figure = f"{ms(step):.2f}"
        if sweep:
            figure += f" (a drag: {ms(sweep):.1f})"
        row("favourites page, one resize step, 500 favourites and 200 notes", figure, "<= 16.7", ms(step) <= 16.7)
    else:
        row("favourites page, one resize step", "n/a", "<= 16.7", None)


def main():
    results = {program: run(program, args) for program, args in PROGRAMS.items()}
    rows = []

    def row(path, figure, goal, met):
        rows.append((path, figure, goal, "n/a" if met is None else ("met" if met else "NOT met")))

    # What the program answers on its search worker: the GUI thread does not wait for it, as the
    # goal allows for a query shape that cannot be bounded; its time is shown, not judged.
    def worker_row(path, figure):
        rows.append((path, figure, "worker", "off the GUI thread"))

    # A figure beside a goal's row that explains it: shown, not judged.
    def info_row(path, figure):
        rows.append((path, figure, "", "for comparison"))

    store = results["store/pellumo_store_bench"]
    searches = [b for b in store if b["name"].startswith("Search/store/") and "matches" in b]
    if searches:
        worst = max(searches, key=ms)
        rare = [b for b in searches if b["matches"] < 100 and is_word(b)]
        row("store search, slowest query over 1,000,000 messages",
            f"{ms(worst):.2f} ({worst['name'].split('/')[2]}, limit {worst['name'].split('/')[3]})",
            "<= 30", ms(worst) <= 30)
        # Fifteen runs of a sub-millisecond query: their median, beside the old query's.
        rare_ms = [(b.get("median_ms", ms(b)), b) for b in rare]
        if rare_ms:
            figure, bench = max(rare_ms, key=lambda pair: pair[0])
            term, limit = bench["name"].split("/")[2], bench["name"].split("/")[3]
            old = find(store, f"Search/raw/{term}/{limit}/")
            old_text = f"; the old query {old.get('median_ms', ms(old)):.3f}" if old else ""
            row("store search, slowest rare word (< 100 matches), median",
                f"{figure:.3f} ({term}, limit {limit}{old_text})", "< 1", figure < 1)
        phrase_row(searches, "1,000,000", info_row)
    else:
        row("store search over 1,000,000 messages", "n/a", "<= 30", None)
    # Pairs in few texts read every text by LIKE; the program runs those on a worker thread.
    shorts = [b for b in store if b["name"].startswith("SearchShort/store/") and "matches" in b]
    for title, group in (("common (>= 1,000 matches)", [b for b in shorts if b["matches"] >= 1000]),
                         ("rare or none, on the worker thread",
                          [b for b in shorts if b["matches"] < 1000])):
        if not group:
            continue
        worst = max(group, key=ms)
        path = f"store search, two-code-point query, {title}"
        figure = f"{ms(worst):.2f} ({worst['name'].split('/')[2]}, limit {worst['name'].split('/')[3]})"
        if title.endswith("on the worker thread"):
            worker_row(path, figure)
        else:
            row(path, figure, "<= 30", ms(worst) <= 30)
    if not shorts:
        row("store search, two-code-point query", "n/a", "<= 30", None)
    in_conv = [b for b in store if b["name"].startswith("SearchInConversation/")]
    if in_conv:
        worst = max(in_conv, key=ms)
        worker_row("search in a 100,000-message conversation, slowest, on the worker thread",
                   f"{ms(worst):.2f} ({worst['name'].split('/')[1]}, limit 500)")
    else:
        row("search in a 100,000-message conversation", "n/a", "", None)
    # The history dialog sends in-chat searches to the worker: what the GUI thread pays is the goal.
    history = results["chat/history/pellumo_chat_history_bench"]
    on_worker = [b for b in history if b["name"].startswith("BM_SearchInChatOnWorker/") and "gui_cpu_ms" in b]
    if on_worker:
        worst = max(on_worker, key=lambda b: b["gui_cpu_ms"])
        row("search in a 100,000-message chat, GUI-thread CPU, slowest",
            f"{worst['gui_cpu_ms']:.2f} ({worst['name'].split('/')[1]})", "<= 30", worst["gui_cpu_ms"] <= 30)
    else:
        row("search in a 100,000-message chat, GUI-thread CPU", "n/a", "<= 30", None)
    store_10m_rows(store, row, worker_row, info_row)
    small, large = find(store, "NewestPage/1000/"), find(store, "NewestPage/100000/")
    if small and large:
        row("newest page, 100,000-message conversation", f"{ms(large):.3f}", "<= 2", ms(large) <= 2)
        ratio = ms(large) / ms(small)
        row("newest page, 100,000 vs 1,000 messages", f"{ratio:.2f}x", "<= 1.5x", ratio <= 1.5)
    else:
        row("newest page of a 100,000-message conversation", "n/a", "<= 2", None)

    binder = results["chat/binder/pellumo_chat_binder_bench"]
    for name, title, goal_ms in (("BM_OwnSendMainThread", "own send, main-thread time", 8.0),
                                 ("BM_ChangeNoticeToRow", "engine change notice to row", None),
                                 ("BM_PushedMessageShown", "pushed message, frame to painted row", 16.7)):
        small, large = find(binder, f"{name}/50/50/"), find(binder, f"{name}/1000/1000/")
        if not (small and large):
            row(title, "n/a", "", None)
            continue
        ratio = ms(large) / ms(small)
        if goal_ms is not None:
            row(f"{title}, 1,000 rows", f"{ms(large):.2f}", f"<= {goal_ms}", ms(large) <= goal_ms)
        if name != "BM_PushedMessageShown":
            row(f"{title}, 1,000 vs 50 rows", f"{ratio:.2f}x ({ms(large):.2f} vs {ms(small):.2f})",
                "<= 1.5x", ratio <= 1.5)
        # The same 1,000 rows shown of a chat of 1,000,000 stored messages.
        huge = find(binder, f"{name}/1000/1000000/")
        if not huge:
            row(f"{title}, 1,000 rows of a 1,000,000-message chat", "n/a", "", None)
            continue
        if goal_ms is not None:
            row(f"{title}, 1,000 rows of a 1,000,000-message chat", f"{ms(huge):.2f}", f"<= {goal_ms}",
                ms(huge) <= goal_ms)
        huge_ratio = ms(huge) / ms(large)
        row(f"{title}, 1,000,000 vs 1,000 messages in the chat", f"{huge_ratio:.2f}x ({ms(huge):.2f} vs {ms(large):.2f})",
            "<= 1.5x", huge_ratio <= 1.5)

    # A run whose key presses did not all type their letter ends with an error and measured nothing.
    def key_figure(bench):
        if bench.get("error_occurred"):
            return f"error: {bench.get('error_message', '')}"
        return f"{ms(bench):.2f} (median {bench.get('key_median_ms', 0):.2f}, {bench.get('keys', 0):.0f} keys)"

    def keys_met(bench, shown):
        return not bench.get("error_occurred") and bench.get("keys", 0) > 0 and bench.get(shown) == 1 and ms(bench) <= 100

    # 5,000 pushes in 10 s into the open chat: the slowest key press of the flood.
    flood = find(binder, "BM_FloodKeyLatency/500/")
    row("key press during a flood of 500 pushes a second, slowest",
        key_figure(flood) if flood else "n/a", "<= 100", keys_met(flood, "flood_shown") if flood else None)

    # One message a sender or the service pushed, of any length: the slowest key press after it.
    for arg, title in (("0", "a 1 MB text"), ("1", "50,000 emoji"), ("2", "10,000 lines")):
        key = find(binder, f"BM_HostilePushKeyLatency/{arg}/")
        row(f"key press after a pushed message of {title}, slowest",
            key_figure(key) if key else "n/a", "<= 100", keys_met(key, "push_shown") if key else None)

    # A megabyte in one field of every other kind a sender can push: the slowest of them.
    fields = ("file name", "place", "link title", "card", "note", "notice", "red packet", "quote", "merged forward")
    pushed = [(find(binder, f"BM_HostilePushKeyLatency/{3 + i}/"), name) for i, name in enumerate(fields)]
    pushed = [(b, name) for b, name in pushed if b]
    if pushed:
        failed = [(b, name) for b, name in pushed if b.get("error_occurred")]
        worst, name = failed[0] if failed else max(pushed, key=lambda p: ms(p[0]))
        figure = key_figure(worst) if worst.get("error_occurred") else f"{ms(worst):.2f}"
        row("key press after a pushed message with a megabyte in another field, slowest",
            f"{figure} ({name}; {len(pushed)} kinds)", "<= 100", all(keys_met(b, "push_shown") for b, _ in pushed))
    else:
        row("key press after a pushed message with a megabyte in another field, slowest", "n/a", "<= 100", None)

    conversation_rows(results, row)

    media = find(results["chat/binder/pellumo_chat_media_send_bench"], "BM_SendFiftyPictures/16")
    per_picture = media.get("main_thread_ms_per_picture") if media else None
    row("50 pictures of 16 MiB, main-thread time per picture",
        f"{per_picture:.2f}" if per_picture is not None else "n/a", "<= 5",
        per_picture <= 5 if per_picture is not None else None)

    chat_list = results["chat/pellumo_chat_list_bench"]
    build_row = find(chat_list, "BM_BuildRow")
    per_row = build_row.get("ms_per_row") if build_row else None
    per_row_cpu = build_row.get("cpu_ms_per_row") if build_row else None
    figure = f"{per_row:.2f}" if per_row is not None else "n/a"
    if per_row is not None and per_row_cpu is not None:
        figure += f" (CPU {per_row_cpu:.2f})"
    row("building one message row", figure, "<= 1", per_row <= 1 if per_row is not None else None)
    # A bubble of any text the service can send: shown, then laid out again at another width.
    for arg, title in (("0", "a 1 MB text"), ("1", "50,000 emoji"), ("2", "10,000 lines")):
        bubble = find(chat_list, f"BM_HostileBubble/{arg}/")
        if not bubble:
            row(f"bubble of {title}", "n/a", "<= 16.7", None)
            continue
        row(f"bubble of {title}, shown (GUI thread)", f"{ms(bubble):.2f} (CPU {bubble['show_cpu_ms']:.2f})",
            "<= 16.7", ms(bubble) <= 16.7 and bubble.get("shown") == 1)
        row(f"bubble of {title}, laid out again at another width", f"{bubble['relayout_ms']:.2f}", "<= 16.7",
            bubble["relayout_ms"] <= 16.7)
    short = find(chat_list, "BM_HostileBubble/3/")
    if short:
        rows.append(("bubble of a short text, shown and laid out again (the same list work)",
                     f"{ms(short):.2f}, {short['relayout_ms']:.2f}", "", "for comparison"))
    scroll = find(chat_list, "BM_ScrollPictures")
    stall = scroll.get("longest_stall_ms") if scroll else None
    stall_cpu = scroll.get("longest_stall_cpu_ms") if scroll else None
    figure = f"{stall:.2f}" if stall is not None else "n/a"
    if stall is not None and stall_cpu is not None:
        figure += f" (CPU {stall_cpu:.2f})"
    row("scrolling 200 picture messages, longest GUI-thread stall", figure, "<= 16.7",
        stall <= 16.7 if stall is not None else None)

    start_rows(results, row, info_row)
    moments_rows(results, row)
    bulk_list_rows(results, row, rows)
    me_list_rows(results, row)
    bulk_sweep_rows(results, row)
    large_answer_rows(results, row)
    long_frame_rows(results, row)
    notes_files_rows(results, row, info_row)
    picture_rows(results, row)
    document_rows(results, row)
    save_copy_rows(results, row, info_row)

    width = max(len(r[0]) for r in rows)
    print(f"\n{'path'.ljust(width)}  {'figure (ms)':>30}  {'goal':>9}  result")
    for path, figure, goal, met in rows:
        print(f"{path.ljust(width)}  {figure:>30}  {goal:>9}  {met}")
    try:
        print(f"\nload: {open('/proc/loadavg', encoding='ascii').read().strip()}")
    except OSError:
        pass


if __name__ == "__main__":
    main()
