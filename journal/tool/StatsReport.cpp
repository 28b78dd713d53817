/*
 * Lays out YieldStats as a tab-separated table or as a self-contained HTML page. header and row
 * give both forms the same column order: one row per group key, followed by a list of failure
 * messages with their counts. The HTML adds SVG bar charts that barChart builds from Bar rows:
 * first-pass yield on a fixed 0-100 scale, median run time and stacked median step times each
 * scaled to their largest group, and failure counts. Negative figures show as "-" in tables and as
 * zero-length bars in charts.
 */
#include "StatsReport.h"

#include <QRegularExpression>
#include <QString>

namespace {

QString percent(int part, int whole)
{
    // Example: 3 of 4 gives "75.0%"; a group with nothing judged gives "-" instead of dividing by
    // zero.
    return whole == 0 ? QStringLiteral("-") : QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

QString seconds(qint64 ms)
{
    // Negative means unknown and prints "-"; 12345 ms prints "12.3".
    return ms < 0 ? QStringLiteral("-") : QString::number(double(ms) / 1000.0, 'f', 1);
}

QStringList header(const YieldStats &stats)
{
    // Group key names come first, then the ten figure columns, and row must list its figures in
    // this same order.
    return stats.keyNames
        + QStringList{QStringLiteral("boards"), QStringLiteral("judged"), QStringLiteral("first pass"),
                      QStringLiteral("first-pass yield"), QStringLiteral("retests"), QStringLiteral("median run s"),
                      QStringLiteral("p90 run s"), QStringLiteral("boot-loader transfer s"),
                      QStringLiteral("firmware transfer s"), QStringLiteral("flash write s")};
}

QStringList row(const QStringList &key, const YieldGroup &group)
{
    // Median and p90 run times and the three step medians come from percentile over each group's
    // lists of milliseconds.
    return key
        + QStringList{QString::number(group.boards), QString::number(group.judged), QString::number(group.firstPass),
                      percent(group.firstPass, group.judged), QString::number(group.retests),
                      seconds(percentile(group.runMs, 50)), seconds(percentile(group.runMs, 90)),
                      seconds(percentile(group.bootloaderTransferMs, 50)),
                      seconds(percentile(group.firmwareTransferMs, 50)), seconds(percentile(group.flashWriteMs, 50))};
}

QString html(const QString &text)
{
    // Every record text passes through here before entering the page, so failure messages
    // containing < or & show as text.
    return text.toHtmlEscaped();
}

QString htmlTable(const QStringList &head, const QList<QStringList> &rows)
{
    QString table = QStringLiteral("<table>\n<tr>");
    for (const QString &cell : head)
        table += QStringLiteral("<th>%1</th>").arg(html(cell));
    table += QStringLiteral("</tr>\n");
    // Figures line up on the right, words on the left.
    static const QRegularExpression figure(QStringLiteral("^[-0-9.%]+$"));
    for (const QStringList &cells : rows) {
        table += QStringLiteral("<tr>");
        for (const QString &cell : cells) {
            // Cells of digits, dashes, dots and percent signs get class n; a date such as
            // 2026-12-16 also matches and is right-aligned.
            table += QStringLiteral("<td%1>%2</td>")
                         .arg(figure.match(cell).hasMatch() ? QStringLiteral(" class=\"n\"") : QString(), html(cell));
        }
        table += QStringLiteral("</tr>\n");
    }
    return table + QStringLiteral("</table>\n");
}

// One row of a bar chart: a bar made of segments laid end to end, one colour
// each (a single segment for a plain bar).
struct Bar {
    QString label;
    // Lengths in the data's own units; barChart scales them against `full`.
    QList<double> segments;
    QString text; // written at the bar's end
};

// Segment s takes colour s modulo 3, and legend entry i uses the same index, so each entry names
// its segment.
const QStringList segmentColours = {QStringLiteral("#3b6ea5"), QStringLiteral("#e08a2c"), QStringLiteral("#5a9e4b")};

// A horizontal bar chart: one labelled bar per entry, scaled so that `full`
// fills the bar area; a legend when the bars have several segments.
QString barChart(const QString &title, const QList<Bar> &bars, double full, const QStringList &legend = {})
{
    const int rowHeight = 22;
    const int labelWidth = 230;
    const int barWidth = 330;
    const int legendHeight = legend.isEmpty() ? 0 : 22;
    // Example: three bars with a legend need 12 + 22 + 3*22 = 100 px.
    const int height = 12 + legendHeight + rowHeight * int(bars.size());
    QString svg = QStringLiteral("<figure><figcaption>%1</figcaption>\n"
                                 "<svg width=\"760\" height=\"%2\" viewBox=\"0 0 760 %2\" role=\"img\">\n")
                      .arg(html(title))
                      .arg(height);
    for (qsizetype i = 0; i < legend.size(); ++i) {
        // Legend entries start at the bar area's left edge and sit 150 px apart.
        const int x = labelWidth + 150 * int(i);
        svg += QStringLiteral("<rect x=\"%1\" y=\"4\" width=\"12\" height=\"12\" fill=\"%2\"/>"
                              "<text x=\"%3\" y=\"14\">%4</text>\n")
                   .arg(x)
                   .arg(segmentColours.at(i % segmentColours.size()))
                   .arg(x + 16)
                   .arg(html(legend.at(i)));
    }
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar &bar = bars.at(i);
        const int y = 8 + legendHeight + rowHeight * int(i);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(labelWidth - 6)
                   .arg(y + 12)
                   .arg(html(bar.label.left(36)));
        double x = labelWidth;
        for (qsizetype s = 0; s < bar.segments.size(); ++s) {
            // Segments are laid end to end from x, and negative lengths count as 0. A `full` of 0
            // draws no width instead of dividing by zero. Example: with full 40, a segment of 10
            // is 10/40*330 = 82.5 px.
            const double width = full > 0 ? std::max(0.0, bar.segments.at(s)) / full * barWidth : 0;
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"14\" fill=\"%4\"/>")
                       .arg(x, 0, 'f', 1)
                       .arg(y + 1)
                       .arg(width, 0, 'f', 1)
                       .arg(segmentColours.at(s % segmentColours.size()));
            x += width;
        }
        // The bar's text starts 6 px past the end of its last segment.
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>\n").arg(x + 6, 0, 'f', 1).arg(y + 12).arg(html(bar.text));
    }
    return svg + QStringLiteral("</svg></figure>\n");
}

double positive(qint64 ms)
{
    // Clamps the -1 of an unknown figure to 0, so it draws no bar and cannot lower the chart's
    // scale.
    return double(std::max<qint64>(ms, 0));
}

} // namespace

QByteArray statsText(const YieldStats &stats)
{
    QString text = header(stats).join(u'\t') + u'\n';
    // Groups appear in the container's iteration order, the same order that statsHtml uses.
    for (auto group = stats.groups.cbegin(); group != stats.groups.cend(); ++group)
        text += row(group.key(), *group).join(u'\t') + u'\n';
    text += QStringLiteral("\nfailures\tmessage\n");
    // Each failure line prints the count first, then the message.
    for (const auto &[message, count] : mostFrequent(stats.failures, listedFailures))
        text += QStringLiteral("%1\t%2\n").arg(count).arg(message);
    return text.toUtf8();
}

QByteArray statsHtml(const YieldStats &stats, const QString &period)
{
    QList<QStringList> rows;
    QList<Bar> yields;
    QList<Bar> runs;
    QList<Bar> steps;
    double longestRun = 0;
    double longestSteps = 0;
    for (auto group = stats.groups.cbegin(); group != stats.groups.cend(); ++group) {
        rows.append(row(group.key(), *group));
        const QString label = group.key().join(u' ');
        // Yield bars use raw percentages because this chart's `full` is fixed at 100.
        const double yield = group->judged == 0 ? 0 : 100.0 * group->firstPass / group->judged;
        yields.append({label, {yield}, percent(group->firstPass, group->judged)});
        const qint64 median = percentile(group->runMs, 50);
        const qint64 p90 = percentile(group->runMs, 90);
        runs.append({label, {positive(median)}, QStringLiteral("%1 s, p90 %2 s").arg(seconds(median), seconds(p90))});
        longestRun = std::max(longestRun, positive(median));
        const QList<double> stepMedians = {positive(percentile(group->bootloaderTransferMs, 50)),
                                           positive(percentile(group->firmwareTransferMs, 50)),
                                           positive(percentile(group->flashWriteMs, 50))};
        // The stacked total sets the bar's length and its label. Example: medians of 3100, 20400
        // and 41000 ms total 64500 ms, printed as "64.5 s".
        const double total = stepMedians.at(0) + stepMedians.at(1) + stepMedians.at(2);
        steps.append({label, stepMedians, QStringLiteral("%1 s").arg(seconds(qint64(total)))});
        longestSteps = std::max(longestSteps, total);
    }
    QList<Bar> failureBars;
    QList<QStringList> failureRows;
    const auto frequent = mostFrequent(stats.failures, listedFailures);
    for (const auto &[message, count] : frequent) {
        failureBars.append({message, {double(count)}, QString::number(count)});
        failureRows.append({QString::number(count), message});
    }
    // The first listed message's count sets the failure chart's scale; no failures gives 0, so no
    // bars are drawn.
    const double mostFailures = frequent.isEmpty() ? 0 : frequent.constFirst().second;

    // The page carries its own stylesheet, including an A4 landscape rule for printing; td.n is
    // the class htmlTable gives to figures.
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>KV-M411 line figures</title>\n<style>\n"
        "body{font-family:sans-serif;font-size:11pt;margin:1.5em;color:#111}\n"
        "table{border-collapse:collapse;margin:0.5em 0 1.5em}\n"
        "th,td{border:1px solid #999;padding:2px 6px;text-align:left}\n"
        "th{background:#e8eef5}td{white-space:nowrap}td.n{text-align:right}\n"
        "figure{margin:0 0 1.5em;break-inside:avoid}figcaption{font-weight:bold;margin-bottom:4px}\n"
        "svg text{font-size:11px;font-family:sans-serif}\n"
        "@page{size:A4 landscape;margin:12mm}@media print{body{margin:0}}\n"
        "</style></head><body>\n");
    page += QStringLiteral("<h1>KV-M411 line figures</h1>\n<p>%1. Times are UTC; durations in seconds. "
                           "First-pass yield: boards whose first PASS or FAIL record passed. Retests: "
                           "records of a WAN and SN pair seen before.</p>\n")
                .arg(html(period));
    page += QStringLiteral("<h2>By %1</h2>\n").arg(html(stats.keyNames.join(QStringLiteral(" and "))));
    page += htmlTable(header(stats), rows);
    page += barChart(QStringLiteral("First-pass yield"), yields, 100);
    page += barChart(QStringLiteral("Median run time"), runs, longestRun);
    page += barChart(QStringLiteral("Median step times"), steps, longestSteps,
                     {QStringLiteral("boot-loader transfer"), QStringLiteral("firmware transfer"),
                      QStringLiteral("flash write")});
    page += QStringLiteral("<h2>Most frequent failure messages</h2>\n");
    page += htmlTable({QStringLiteral("records"), QStringLiteral("message")}, failureRows);
    page += barChart(QStringLiteral("Failure messages"), failureBars, mostFailures);
    page += QStringLiteral("</body></html>\n");
    return page.toUtf8();
}
