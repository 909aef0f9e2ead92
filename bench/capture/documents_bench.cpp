// Documents on the GUI thread, offscreen:
//  - a generated 20 MB, 100-page PDF from file to its first painted page (goal <= 400 ms);
//  - one A4 page rendered at fit width, about 864 px at ratio 1 (goal <= 50 ms);
//  - a scroll frame over cached pages (goal <= 8 ms and <= 0.2 of one page render, reported as
//    the counter "of_render", both in thread CPU time);
//  - a PDF of 100,000 tiny pages (12 MB) opened in the viewer, from file to its first painted page
//    (goal <= 400 ms) with the longest GUI-thread turn from the open to the viewer's close (goal
//    <= 50 ms), and one zoom step there with its painted frame (goal <= 16.7 ms).

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>

#include "bench/support/bench_app.h"
#include "bench/support/english.h"
#include "bench/support/gui_turns.h"
#include "desktop/viewers/documents/doc_viewer.h"
#include "desktop/viewers/documents/pdf_document.h"
#include "desktop/viewers/documents/pdf_pages_view.h"
#include "tests/desktop/viewers/documents/pdf_fixtures.h"

namespace pellumo::desktop {
namespace {

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

const QString& heavyPdf() {
  static const QString path = [] {
    const QString file = QDir(scratch().path()).filePath(QStringLiteral("heavy.pdf"));
    test::writeHeavyPdf(file, 100, 560'000);
    return file;
  }();
  return path;
}

const QString& textPdf() {
  static const QString path = [] {
    const QString file = QDir(scratch().path()).filePath(QStringLiteral("text.pdf"));
    test::writePdf(file, QList<QSizeF>(6, test::kA4Points));
    return file;
  }();
  return path;
}

const QString& manyPagesPdf() {
  static const QString path = [] {
    const QString file = QDir(scratch().path()).filePath(QStringLiteral("many.pdf"));
    test::writeManyPagesPdf(file, 100000, QSizeF(200, 300));
    return file;
  }();
  return path;
}

// One opening of the file in a new document and shown view, to its first frame as the backing store
// gets it; answers how many pages the document measured.
int openToFirstPaintedPage(benchmark::State& state, const QString& path) {
  PdfDocument document;
  PdfPagesView view;
  view.resize(900, 800);
  view.show();
  if (document.open(path) != PdfDocument::Opened) state.SkipWithError("the PDF did not open");
  view.setDocument(&document);
  QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&frame);
  view.setDocument(nullptr);
  return document.measuredPages();
}

// The viewer as a user meets it: the file opened, its first page painted, the window closed. The
// time is to the first painted page; the longest GUI-thread turn counts the close too.
void BM_HundredThousandPagesToFirstPaintedPage(benchmark::State& state) {
  bench::benchApplication("documents_bench");
  const QString path = manyPagesPdf();
  const QString preparing = bench::english().tr(QStringLiteral("viewer.preparing"));
  bench::GuiTurns turns;
  double longestMs = 0;
  double longestCpuMs = 0;
  int pages = 0;
  for (auto _ : state) {
    auto* viewer = new DocViewer(bench::english());
    viewer->resize(900, 800);
    viewer->show();
    bench::runEventsUntil([] { return false; }, 20);
    turns.start();
    QElapsedTimer clock;
    clock.start();
    viewer->openFile(path);
    const bool shown = bench::runEventsUntil([&] { return viewer->isShowingPages() || viewer->messageText() != preparing; },
                                      60000);
    QImage frame(viewer->pagesView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    viewer->pagesView()->viewport()->render(&frame);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!shown || !viewer->isShowingPages()) state.SkipWithError("the PDF did not open");
    pages = viewer->pageCount();
    viewer->close();
    bench::runEventsUntil([] { return false; }, 30);
    turns.stop();
    longestMs = std::max(longestMs, turns.longestMs());
    longestCpuMs = std::max(longestCpuMs, turns.longestCpuMs());
  }
  state.counters["pages"] = pages;
  state.counters["longest_turn_ms"] = longestMs;
  state.counters["longest_turn_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_HundredThousandPagesToFirstPaintedPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_HundredThousandPagesZoomStep(benchmark::State& state) {
  bench::benchApplication("documents_bench");
  PdfDocument document;
  if (document.open(manyPagesPdf()) != PdfDocument::Opened) state.SkipWithError("the PDF did not open");
  PdfPagesView view;
  view.resize(900, 800);
  view.show();
  view.setDocument(&document);
  view.goToPage(50000);
  QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&frame);
  int step = 0;
  for (auto _ : state) {
    // In and out between 100 % and 173 %: each step a zoom the cache has not seen yet.
    view.setZoom(1.0 + 0.05 * (step++ % 16));
    view.viewport()->render(&frame);
  }
  state.counters["measured"] = document.measuredPages();
  view.setDocument(nullptr);
}
BENCHMARK(BM_HundredThousandPagesZoomStep)->Unit(benchmark::kMillisecond)->Iterations(64);

void BM_HeavyPdfToFirstPaintedPage(benchmark::State& state) {
  bench::benchApplication("documents_bench");
  const QString path = heavyPdf();
  state.counters["file_mb"] = QFileInfo(path).size() / 1e6;
  for (auto _ : state) (void)openToFirstPaintedPage(state, path);
}
BENCHMARK(BM_HeavyPdfToFirstPaintedPage)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RenderA4AtFit(benchmark::State& state) {
  bench::benchApplication("documents_bench");
  PdfDocument document;
  if (document.open(textPdf()) != PdfDocument::Opened) state.SkipWithError("the PDF did not open");
  for (auto _ : state) benchmark::DoNotOptimize(document.renderPage(0, 864));
}
BENCHMARK(BM_RenderA4AtFit)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ScrollFrameOverCachedPages(benchmark::State& state) {
  bench::benchApplication("documents_bench");
  PdfDocument document;
  if (document.open(textPdf()) != PdfDocument::Opened) state.SkipWithError("the PDF did not open");
  PdfPagesView view;
  view.resize(900, 800);
  view.show();
  view.setDocument(&document);
  QScrollBar* bar = view.verticalScrollBar();
  // A frame as the backing store gets it; every page once, so the frames below paint from the cache.
  QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i < document.pageCount(); ++i) {
    view.goToPage(i);
    view.viewport()->render(&frame);
  }
  // Thread CPU time on both sides of the ratio: other programs on the machine do not skew it.
  double start = bench::threadCpuSeconds();
  constexpr int kRenders = 5;
  for (int i = 0; i < kRenders; ++i) benchmark::DoNotOptimize(document.renderPage(i % 3, view.pageRect(0).width()));
  const double renderMs = (bench::threadCpuSeconds() - start) * 1e3 / kRenders;
  bar->setValue(0);
  int step = 0;
  double totalMs = 0;
  for (auto _ : state) {
    start = bench::threadCpuSeconds();
    bar->setValue((step++ * 40) % std::max(1, bar->maximum()));
    view.viewport()->render(&frame);
    totalMs += (bench::threadCpuSeconds() - start) * 1e3;
  }
  state.counters["render_ms"] = renderMs;
  state.counters["cached"] = view.cachedPages();
  state.counters["of_render"] = totalMs / std::max<int64_t>(1, state.iterations()) / renderMs;
  view.setDocument(nullptr);
}
BENCHMARK(BM_ScrollFrameOverCachedPages)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace pellumo::desktop

BENCHMARK_MAIN();
