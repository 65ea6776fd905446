// Turns the operator's manual from Markdown into the PDF the Help command opens.
// The line "<!-- contents -->" becomes the contents: every "## " heading after
// it with the page it starts on, as a link to "#section-N"; each of them
// begins a page. The sections' pages and titles go to a listing of their own,
// from which help/pdf_navigation.py makes those links go to their pages and
// gives the PDF its outline (Qt's writer makes neither).
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

const QString contentsMarker = QStringLiteral("<!-- contents -->");

struct Heading {
    QString title;
    int page = 0;
};

// The "## " headings after the marker, in order.
QList<Heading> headingsOf(const QString& markdown) {
    QList<Heading> headings;
    const qsizetype from = markdown.indexOf(contentsMarker);
    if (from < 0) return headings;
    static const QRegularExpression heading(QStringLiteral("^## (.+)$"),
                                            QRegularExpression::MultilineOption);
    for (auto match = heading.globalMatch(markdown, from); match.hasNext();)
        headings.append({match.next().captured(1).trimmed(), 0});
    return headings;
}

QString contentsText(const QList<Heading>& headings) {
    QString text = QStringLiteral("## Contents\n\n| Section | Page |\n|---|---:|\n");
    for (qsizetype i = 0; i < headings.size(); ++i) {
        const Heading& h = headings[i];
        text += QStringLiteral("| [%1](#section-%2) | %3 |\n")
                    .arg(h.title, QString::number(i + 1),
                         h.page > 0 ? QString::number(h.page) : QStringLiteral("00"));
    }
    return text;
}

// Every "## " heading below the contents starts a page: the quick start is
// one page of its own, and each section begins at the top of the page that
// the contents name.
void setPageBreaks(QTextDocument& document) {
    bool afterContents = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2) continue;
        const bool breaks = afterContents;
        if (block.text().trimmed() == QStringLiteral("Contents")) afterContents = true;
        if (!breaks) continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.setBlockFormat(format);
    }
}

void layOut(QTextDocument& document, const QString& markdown, const QList<Heading>& headings,
            QSizeF page) {
    QString text = markdown;
    text.replace(contentsMarker, contentsText(headings));
    document.setMarkdown(text);
    setPageBreaks(document);
    document.setPageSize(page);
}

// The page each heading starts on, from the laid-out document.
void findPages(QTextDocument& document, QList<Heading>& headings) {
    const double pageHeight = document.pageSize().height();
    qsizetype next = 0;
    bool afterContents = false;
    for (QTextBlock block = document.begin(); block.isValid() && next < headings.size();
         block = block.next()) {
        if (block.blockFormat().headingLevel() != 2) continue;
        if (!afterContents) {
            afterContents = block.text().trimmed() == QStringLiteral("Contents");
            continue;
        }
        const double top = document.documentLayout()->blockBoundingRect(block).top();
        headings[next++].page = static_cast<int>(top / pageHeight) + 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) return 2;
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) return 1;
    const QString markdown = QString::fromUtf8(source.readAll());

    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle("DOSEL operator's manual");
    pdf.setCreator("DOSEL");
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    pdf.setResolution(96);
    const QSizeF page = pdf.pageLayout().paintRectPixels(pdf.resolution()).size();

    QTextDocument document;
    document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(source).absolutePath() + "/"));
    document.setDefaultFont(QFont("Liberation Sans", 10));
    // Twice: the second time with the pages the first found (the contents
    // take the same room both times).
    QList<Heading> headings = headingsOf(markdown);
    layOut(document, markdown, headings, page);
    findPages(document, headings);
    layOut(document, markdown, headings, page);
    document.print(&pdf);
    // The listing pdf_navigation.py reads: page, tab, title, one line each.
    QFile listing(QString::fromLocal8Bit(argv[3]));
    if (!listing.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    for (const Heading& h : headings)
        listing.write(QStringLiteral("%1\t%2\n").arg(h.page).arg(h.title).toUtf8());
    return listing.flush() ? 0 : 1;
}
