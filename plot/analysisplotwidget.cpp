#include "plot/analysisplotwidget.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStringView>
#include <QSvgGenerator>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace
{

const QColor backgroundColor(250, 250, 252);
const QColor titleColor(35, 40, 50);
const QColor emptyStateColor(120, 125, 135);
const QColor gridColor(210, 215, 225);
const QColor frameColor(95, 100, 110);
const QColor axisTextColor(40, 45, 55);
const QColor legendTextColor(50, 55, 65);

const QColor seriesPalette[] = {
    QColor(35, 95, 190), QColor(220, 90, 45), QColor(45, 145, 95), QColor(135, 72, 190), QColor(190, 125, 20),
};
constexpr int paletteSize = int(std::size(seriesPalette));
constexpr int maximumLegendEntries = 6;

// Exports: a page figure is laid out on a canvas of 96 units per inch, 0.62 as high as wide.
constexpr double canvasUnitsPerInch = 96.0;
constexpr double centimetresPerInch = 2.54;
constexpr double metresPerInch = 0.0254;
constexpr double pageAspectRatio = 0.62;
constexpr int minimumExportPixels = 100;
constexpr int maximumExportPixels = 20000;

// Title and default axis labels of a standard result file, keyed by its lower-case base name,
// in English and in Traditional Chinese.
struct FriendlyLabels
{
    const char* key;
    const char* title;
    const char* xLabel; // used when the file gave no x label
    const char* yLabel; // used when the file gave no y label
    const char* chineseTitle;
    const char* chineseXLabel; // shown while the x label reads as xLabel
    const char* chineseYLabel; // shown while the y label reads as yLabel
};

const FriendlyLabels friendlyLabelTable[] = {
    {"rmsd", "Protein complex RMSD after fit (not separation distance)", "Time (ps)", "RMSD (nm)",
     "蛋白質複合體擬合後 RMSD（非分離距離）", "時間 (ps)", "RMSD (nm)"},
    {"rmsf", "RMSF", "Residue", "RMSF (nm)",
     "RMSF", "殘基", "RMSF (nm)"},
    {"gyrate", "Radius of gyration", "Time (ps)", "Radius of gyration (nm)",
     "迴轉半徑", "時間 (ps)", "迴轉半徑 (nm)"},
    {"protein_sasa", "Protein solvent accessible surface area", "Time (ps)", "SASA (nm²)",
     "蛋白質溶劑可及表面積", "時間 (ps)", "溶劑可及表面積 SASA (nm²)"},
    {"protein1_ca_rmsd", "Protein 1 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)",
     "蛋白質 1 自身擬合後 Cα RMSD", "時間 (ps)", "Cα RMSD (nm)"},
    {"protein2_ca_rmsd", "Protein 2 C-alpha RMSD after self-fit", "Time (ps)", "C-alpha RMSD (nm)",
     "蛋白質 2 自身擬合後 Cα RMSD", "時間 (ps)", "Cα RMSD (nm)"},
    {"protein1_ca_rmsf", "Protein 1 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)",
     "蛋白質 1 自身擬合後 Cα RMSF", "殘基", "Cα RMSF (nm)"},
    {"protein2_ca_rmsf", "Protein 2 C-alpha RMSF after self-fit", "Residue", "C-alpha RMSF (nm)",
     "蛋白質 2 自身擬合後 Cα RMSF", "殘基", "Cα RMSF (nm)"},
    {"ppi_contacts", "Protein-protein contacts", "Time (ps)", "Number of contacts",
     "蛋白質間接觸數", "時間 (ps)", "接觸數"},
    {"ppi_mindist", "Protein-protein minimum distance", "Time (ps)", "Minimum distance (nm)",
     "蛋白質間最小距離", "時間 (ps)", "蛋白質間最小距離 (nm)"},
    {"ppi_com_distance", "Protein-protein center distance (trajectory-derived)", "Time (ps)", "Center distance (nm)",
     "蛋白質間中心距離（由軌跡計算）", "時間 (ps)", "中心距離 (nm)"},
    {"ppi_partner_relative_ca_rmsd", "Partner displacement RMSD after fit to protein 1", "Time (ps)",
     "Partner relative RMSD (nm)",
     "以蛋白質 1 擬合後的夥伴蛋白位移 RMSD", "時間 (ps)", "夥伴蛋白相對 RMSD (nm)"},
    {"ppi_heavy_atom_contacts_0p45nm", "Protein-protein heavy-atom contacts within 0.45 nm", "Time (ps)",
     "Number of contacts",
     "0.45 nm 內的蛋白質間重原子接觸", "時間 (ps)", "接觸數"},
    {"ppi_native_heavy_contact_fraction", "Native interface heavy-atom contact fraction", "Time (ps)",
     "Native contact fraction Q",
     "原生界面重原子接觸比例", "時間 (ps)", "原生界面重原子接觸比例 Q"},
    {"replicates_ppi_mindist", "Protein-protein minimum distance by replicate", "Time (ps)", "Minimum distance (nm)",
     "各重複模擬的蛋白質間最小距離", "時間 (ps)", "蛋白質間最小距離 (nm)"},
    {"replicates_ppi_contacts", "Protein-protein heavy-atom contacts within 0.45 nm by replicate", "Time (ps)",
     "Number of heavy-atom contacts",
     "各重複模擬 0.45 nm 內的蛋白質間重原子接觸", "時間 (ps)", "重原子接觸數"},
    {"replicates_ppi_partner_relative_ca_rmsd", "Partner displacement RMSD after fit to protein 1 by replicate",
     "Time (ps)", "Partner relative RMSD (nm)",
     "各重複模擬以蛋白質 1 擬合後的夥伴蛋白位移 RMSD", "時間 (ps)", "夥伴蛋白相對 RMSD (nm)"},
    {"replicates_ppi_native_heavy_contact_fraction", "Native interface heavy-atom contact fraction by replicate",
     "Time (ps)", "Native contact fraction Q",
     "各重複模擬的原生界面重原子接觸比例", "時間 (ps)", "原生界面重原子接觸比例 Q"},
    {"ppi_buried_sasa", "Buried interface SASA", "Time (ps)", "Buried SASA (nm²)",
     "埋藏界面 SASA", "時間 (ps)", "埋藏 SASA (nm²)"},
    {"ppi_hbonds", "Inter-protein hydrogen bonds", "Time (ps)", "Number of hydrogen bonds",
     "蛋白質間氫鍵數", "時間 (ps)", "氫鍵數"},
    {"ppi_salt_bridges", "Inter-protein salt bridges", "Time (ps)", "Number of salt bridges",
     "蛋白質間鹽橋數", "時間 (ps)", "鹽橋數"},
    {"temperature", "Temperature", "Time (ps)", "Temperature (K)",
     "溫度", "時間 (ps)", "溫度 (K)"},
    {"pressure", "Pressure", "Time (ps)", "Pressure (bar)",
     "壓力", "時間 (ps)", "壓力 (bar)"},
    {"density", "Density", "Time (ps)", "Density (kg/m³)",
     "密度", "時間 (ps)", "密度 (kg/m³)"},
    {"potential_energy", "Potential energy", "Time (ps)", "Potential energy (kJ/mol)",
     "位能", "時間 (ps)", "位能 (kJ/mol)"},
};

// The words and phrases GROMACS's analysis tools write into titles, axis labels and energy
// legends, in Traditional Chinese. Group names (Protein, SOL, ...) are the user's data and stay.
struct GlossaryEntry
{
    const char* english; // matched in any letter case, as whole words
    const char* chinese;
};

const GlossaryEntry chineseGlossary[] = {
    // Axes
    {"Time", "時間"},
    {"Residue", "殘基"},
    {"Residue number", "殘基編號"},
    {"Atom", "原子"},
    {"Frame", "影格"},
    {"Eigenvector index", "特徵向量編號"},
    // Quantities
    {"Area", "表面積"},
    {"Energy", "能量"},
    {"Energies", "能量"},
    {"Temperature", "溫度"},
    {"Pressure", "壓力"},
    {"Density", "密度"},
    {"Volume", "體積"},
    {"Distance", "距離"},
    {"Minimum", "最小"},
    {"Maximum", "最大"},
    {"Center", "中心"},
    {"Centre", "中心"},
    {"Number", "數目"},
    {"Number of contacts", "接觸數"},
    {"Number of heavy-atom contacts", "重原子接觸數"},
    {"Number of hydrogen bonds", "氫鍵數"},
    {"Contact", "接觸"},
    {"Contacts", "接觸"},
    {"Hydrogen bond", "氫鍵"},
    {"Hydrogen bonds", "氫鍵"},
    {"Pairs", "原子對"},
    {"within", "距離 ≤"},
    {"Radius", "半徑"},
    {"Radius of gyration", "迴轉半徑"},
    {"Rg", "迴轉半徑"},
    {" (total and around axes)", "（總值與各軸分量）"},
    {"RMS fluctuation", "均方根擾動"},
    {"Fluctuation", "擾動"},
    {"Autocorrelation", "自相關"},
    {"Radial distribution", "徑向分佈"},
    {"Solvent Accessible Surface", "溶劑可及表面"},
    {"Solvent accessible surface area", "溶劑可及表面積"},
    {"Area per residue over the trajectory", "整段軌跡中每個殘基的表面積"},
    {"Area per atom over the trajectory", "整段軌跡中每個原子的表面積"},
    {"Eigenvalues of the covariance matrix", "共變異數矩陣的特徵值"},
    {"Eigenvalue", "特徵值"},
    {"Eigenvalues", "特徵值"},
    {"Eigenvector", "特徵向量"},
    {"Average", "平均"},
    {"Standard deviation", "標準差"},
    {"Total", "總計"},
    {"and", "與"},
    {"after lsq fit to", "經最小平方擬合至"},
    {"C-alpha", "Cα"},
    {"Protein-protein", "蛋白質間"},
    {"Inter-protein", "蛋白質間"},
    {"heavy-atom", "重原子"},
    {"Interface", "界面"},
    {"Native", "原生"},
    {"fraction", "比例"},
    {"Buried", "埋藏"},
    {"Partner", "夥伴蛋白"},
    {"relative", "相對"},
    {"displacement", "位移"},
    // Energy terms of gmx energy, and the quantities named after them
    {"Potential", "位能"},
    {"Potential energy", "位能"},
    {"Kinetic En.", "動能"},
    {"Kinetic energy", "動能"},
    {"Total Energy", "總能量"},
    {"Conserved En.", "守恆能量"},
    {"Conserved energy", "守恆能量"},
    {"Enthalpy", "焓"},
    {"Bond", "鍵伸縮"},
    {"Angle", "鍵角"},
    {"Dihedral", "二面角"},
    {"Proper Dih.", "正常二面角"},
    {"Improper Dih.", "非正常二面角"},
    {"Per. Imp. Dih.", "週期性非正常二面角"},
    {"LJ (SR)", "LJ 短程"},
    {"Coulomb (SR)", "庫侖短程"},
    {"Coulomb-14", "庫侖-14"},
    {"Coul. recip.", "庫侖倒易空間"},
    {"Disper. corr.", "色散修正"},
    {"Dispersion correction", "色散修正"},
    {"Pres. DC", "壓力色散修正"},
    {"Pressure dispersion correction", "壓力色散修正"},
    {"Constr. rmsd", "約束 RMSD"},
    {"Constraint RMSD", "約束 RMSD"},
    {"Box-X", "模擬盒 X 邊長"},
    {"Box-Y", "模擬盒 Y 邊長"},
    {"Box-Z", "模擬盒 Z 邊長"},
    {"Vir", "維里"},
    {"Pres", "壓力"},
};

// Distance-like results that are never negative.
const char* const zeroBaselineKeys[] = {
    "rmsd", "rmsf", "protein1_ca_rmsd", "protein2_ca_rmsd", "protein1_ca_rmsf", "protein2_ca_rmsf",
};

// Slowly varying results whose small changes deserve a wider margin.
const char* const tightScalingKeys[] = {
    "gyrate", "protein_sasa", "ppi_contacts", "ppi_mindist", "ppi_com_distance", "ppi_partner_relative_ca_rmsd",
    "ppi_heavy_atom_contacts_0p45nm", "ppi_native_heavy_contact_fraction", "ppi_buried_sasa", "ppi_hbonds",
    "temperature", "pressure", "density", "potential_energy",
};

// Lower-case base name (up to the first ".") of a result file.
QString resultKey(const QString& path)
{
    return QFileInfo(path).baseName().toLower();
}

template <std::size_t N>
bool keyIn(const QString& key, const char* const (&keys)[N])
{
    return std::any_of(std::begin(keys), std::end(keys),
                       [&key](const char* entry) { return key == QLatin1String(entry); });
}

const FriendlyLabels* friendlyLabelsFor(const QString& key)
{
    for (const FriendlyLabels& entry : friendlyLabelTable)
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

// Letters, digits and "_" make up words; names such as 1hpv_chain_A or my_temperature are one word.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Whether a phrase may start or end between the two positions: not inside a word.
bool isWordBoundary(const QString& text, qsizetype before, qsizetype after)
{
    if (before < 0 || after >= text.size())
        return true;
    return !isWordCharacter(text[before]) || !isWordCharacter(text[after]);
}

// The longest glossary phrase that stands at the position as whole words.
const GlossaryEntry* glossaryEntryAt(const QString& text, qsizetype at)
{
    const GlossaryEntry* longest = nullptr;
    qsizetype longestSize = 0;
    for (const GlossaryEntry& entry : chineseGlossary)
    {
        const QLatin1String english(entry.english);
        const qsizetype end = at + english.size();
        if (english.size() <= longestSize || end > text.size() ||
            QStringView(text).mid(at, english.size()).compare(english, Qt::CaseInsensitive) != 0 ||
            !isWordBoundary(text, at - 1, at) || !isWordBoundary(text, end - 1, end))
            continue;
        longest = &entry;
        longestSize = english.size();
    }
    return longest;
}

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han;
}

// The text with every glossary phrase in Chinese; other words, numbers, units and markup stay.
// Chinese sets words without spaces, so a single space between two translated words goes:
// "Minimum distance" reads 最小距離.
QString withGlossaryChinese(const QString& text)
{
    QString shown;
    qsizetype translationEnd = -1; // where in shown the last translated phrase ends
    for (qsizetype i = 0; i < text.size();)
    {
        const GlossaryEntry* entry = glossaryEntryAt(text, i);
        if (!entry)
        {
            shown += text[i];
            ++i;
            continue;
        }
        const QString chinese = QString::fromUtf8(entry->chinese);
        const bool spaceBetweenChinese = translationEnd > 0 && shown.size() == translationEnd + 1 &&
                                         shown.back() == QLatin1Char(' ') && isHan(shown[translationEnd - 1]) &&
                                         isHan(chinese.front());
        if (spaceBetweenChinese)
            shown.chop(1);
        shown += chinese;
        translationEnd = shown.size();
        i += qsizetype(qstrlen(entry->english));
    }
    return shown;
}

// A standard result's own Chinese while the text still reads as the table's English (english
// and chinese are null outside the table); otherwise the glossary's Chinese.
QString chineseText(const QString& text, const char* english, const char* chinese)
{
    if (english && text == AnalysisPlotWidget::normalizeHeaderLabel(QString::fromUtf8(english)))
        return QString::fromUtf8(chinese);
    return withGlossaryChinese(text);
}

// The text strictly between the first and the last double quote of a directive line.
bool quotedText(QStringView line, QString& text)
{
    const qsizetype first = line.indexOf(QLatin1Char('"'));
    const qsizetype last = line.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || first >= last)
        return false;
    text = line.mid(first + 1, last - first - 1).toString();
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QByteArrayView trimmedLine(QByteArrayView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

// The white-space separated field starting at or after from; from moves past it.
QByteArrayView nextField(QByteArrayView line, qsizetype& from)
{
    while (from < line.size() && isBlank(line[from]))
        ++from;
    const qsizetype begin = from;
    while (from < line.size() && !isBlank(line[from]))
        ++from;
    return line.sliced(begin, from - begin);
}

// A whole field as a finite number in C notation; an explicit "+" sign is accepted.
bool parseNumber(QByteArrayView field, double& value)
{
    const char* begin = field.data();
    const char* end = begin + field.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// x and y from the first two fields of a data row; false for rows with fewer than two fields
// or a field that is not a finite number (GROMACS writes nan or inf once a run has blown up,
// and such a point has no place on an axis).
bool parseDataRow(QByteArrayView row, QPointF& point)
{
    qsizetype position = 0;
    const QByteArrayView xField = nextField(row, position);
    const QByteArrayView yField = nextField(row, position);
    double x = 0.0;
    double y = 0.0;
    if (yField.isEmpty() || !parseNumber(xField, x) || !parseNumber(yField, y))
        return false;
    point = QPointF(x, y);
    return true;
}

// What a file holds once read: the data sets and the header texts.
struct XvgContent
{
    QString title;
    QString xLabel;
    QString yLabel;
    QStringList legends;
    QList<QList<QPointF>> series;
};

void applyDirective(QStringView line, XvgContent& content)
{
    QString text;
    const bool quoted = quotedText(line, text);
    if (line.contains(QLatin1String("title")))
    {
        if (quoted)
            content.title = text;
    }
    else if (line.contains(QLatin1String("xaxis")) && line.contains(QLatin1String("label")))
    {
        if (quoted)
            content.xLabel = text;
    }
    else if (line.contains(QLatin1String("yaxis")) && line.contains(QLatin1String("label")))
    {
        if (quoted)
            content.yLabel = text;
    }
    else if (line.contains(QLatin1String("legend")))
    {
        if (quoted)
            content.legends.append(text);
    }
}

void closeDataSet(QList<QPointF>& current, XvgContent& content)
{
    if (current.isEmpty())
        return;
    content.series.append(std::move(current));
    current = QList<QPointF>();
}

// A data row whose x goes back starts a new data set, so a file that restarts its time axis
// without "&" still gives one series per pass.
void appendDataPoint(const QPointF& point, QList<QPointF>& current, XvgContent& content)
{
    if (!current.isEmpty() && point.x() < current.constLast().x())
        closeDataSet(current, content);
    current.append(point);
}

// Data rows are plain ASCII and make up nearly all of a long file, so lines are tested as
// bytes; only directives, which may carry UTF-8 texts, are decoded.
void readXvgLines(QByteArrayView text, XvgContent& content)
{
    QList<QPointF> current;
    qsizetype lineStart = 0;
    while (lineStart < text.size())
    {
        qsizetype lineEnd = text.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QByteArrayView line = trimmedLine(text.sliced(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('@'))
        {
            applyDirective(QString::fromUtf8(line), content);
            continue;
        }
        if (line == "&")
        {
            closeDataSet(current, content);
            continue;
        }
        QPointF point;
        if (parseDataRow(line, point))
            appendDataPoint(point, current, content);
    }
    closeDataSet(current, content);
}

// A label that gives only a unit in parentheses, as gmx energy and gmx rmsf write them.
bool isBareUnit(const QString& label)
{
    const QString trimmed = label.trimmed();
    return trimmed.size() > 2 && trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')')) &&
           trimmed.indexOf(QLatin1Char('('), 1) < 0;
}

// "Temperature (K)" gives Temperature; a label without a unit is all quantity.
QString quantityOf(const QString& label)
{
    const qsizetype unitStart = label.lastIndexOf(QLatin1String(" ("));
    return unitStart > 0 ? label.left(unitStart) : label;
}

// gmx energy names its terms in short; the quantity a reader expects on the axis.
QString energyTermQuantity(const QString& term)
{
    static const std::pair<const char*, const char*> quantities[] = {
        {"Potential", "Potential energy"},        {"Kinetic En.", "Kinetic energy"},
        {"Total Energy", "Total energy"},         {"Conserved En.", "Conserved energy"},
        {"Pres. DC", "Pressure dispersion correction"}, {"Disper. corr.", "Dispersion correction"},
        {"Constr. rmsd", "Constraint RMSD"},
    };
    for (const auto& [name, quantity] : quantities)
        if (term == QLatin1String(name))
            return QString::fromLatin1(quantity);
    return term;
}

// Data coordinates to canvas positions within the plot area.
struct PixelMapping
{
    PixelMapping(const QRectF& area, const PlotRanges& ranges)
        : left(area.left())
        , bottom(area.bottom())
        , xMin(ranges.xMin)
        , yLower(ranges.yLower)
        , xScale(area.width() / (ranges.xMax - ranges.xMin))
        , yScale(area.height() / (ranges.yUpper - ranges.yLower))
    {
    }

    QPointF pixel(const QPointF& point) const
    {
        return QPointF(left + (point.x() - xMin) * xScale, bottom - (point.y() - yLower) * yScale);
    }

    double left;
    double bottom;
    double xMin;
    double yLower;
    double xScale; // canvas units per x unit
    double yScale; // canvas units per y unit
};

// Above this many points per device pixel column a series is drawn through its column envelope,
// taken over quarter-pixel columns so that the stroke keeps the outline of the full polyline.
constexpr int denseSeriesFactor = 16;
constexpr double envelopeColumnsPerPixel = 4.0;

QPainterPath polylinePath(const QList<QPointF>& points, const PixelMapping& mapping)
{
    QPainterPath path(mapping.pixel(points.first()));
    path.reserve(int(points.size()));
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(mapping.pixel(points[i]));
    return path;
}

// The consecutive points of a series that fall into one envelope column, as point indices.
struct ColumnRun
{
    qsizetype first = 0;
    qsizetype lowest = 0;  // point of the lowest value
    qsizetype highest = 0; // point of the highest value
    qsizetype last = 0;
};

// Continues the path through the run's points; the path already ends at the series' first point.
void addColumnRun(QPainterPath& path, const ColumnRun& run, const QList<QPointF>& pixels)
{
    if (run.first != 0)
        path.lineTo(pixels[run.first]);
    const qsizetype extremes[] = {std::min(run.lowest, run.highest), std::max(run.lowest, run.highest)};
    for (const qsizetype index : extremes)
        if (index != run.first && index != run.last)
            path.lineTo(pixels[index]);
    if (run.last != run.first)
        path.lineTo(pixels[run.last]);
}

// A line through far more points than the plot has pixel columns draws the same picture
// through each column's first, lowest, highest and last point, kept in their order along the
// line; this keeps a million-point series quick to paint. devicePixels is the number of device
// pixels per canvas unit, so an export at 300 dpi keeps its finer columns.
QPainterPath columnEnvelopePath(const QList<QPointF>& points, const PixelMapping& mapping, double devicePixels)
{
    QList<QPointF> pixels;
    pixels.reserve(points.size());
    for (const QPointF& point : points)
        pixels.append(mapping.pixel(point));

    const double columnsPerUnit = envelopeColumnsPerPixel * devicePixels;
    QPainterPath path(pixels[0]);
    ColumnRun run;
    double runColumn = std::floor(pixels[0].x() * columnsPerUnit);
    for (qsizetype i = 1; i < pixels.size(); ++i)
    {
        const double column = std::floor(pixels[i].x() * columnsPerUnit);
        if (column != runColumn)
        {
            addColumnRun(path, run, pixels);
            run = ColumnRun{i, i, i, i};
            runColumn = column;
            continue;
        }
        run.last = i;
        // Pixel y grows downwards: the highest value has the smallest y.
        if (pixels[i].y() > pixels[run.lowest].y())
            run.lowest = i;
        if (pixels[i].y() < pixels[run.highest].y())
            run.highest = i;
    }
    addColumnRun(path, run, pixels);
    return path;
}

// Unicode forms of the characters GROMACS raises or lowers in units and indices; letters have
// no complete set of such forms, so runs holding them are drawn raised or lowered instead.
const char16_t superscriptFrom[] = u"0123456789+-\u2212=()";
const char16_t superscriptTo[] = u"⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻⁻⁼⁽⁾";
const char16_t subscriptTo[] = u"₀₁₂₃₄₅₆₇₈₉₊₋₋₌₍₎";

// The run in Unicode super- or subscript characters; false when a character has no such form.
bool scriptCharacters(const QString& run, bool raised, QString& converted)
{
    const QStringView from(superscriptFrom);
    const QStringView to(raised ? superscriptTo : subscriptTo);
    converted.clear();
    for (const QChar c : run)
    {
        const qsizetype index = from.indexOf(c);
        if (index < 0)
            return false;
        converted += to[index];
    }
    return true;
}

// Letters of the Symbol font that xmgrace's "\x" switches to, as Unicode Greek.
QChar symbolLetter(QChar c)
{
    static const QStringView latin(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    static const QStringView greek(u"αβχδεφγηιϕκλμνοπθρστυϖωξψζΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ");
    const qsizetype index = latin.indexOf(c);
    return index < 0 ? c : greek[index];
}

// Where a piece of a label sits: on the baseline, raised or lowered.
enum class ScriptLevel
{
    baseline,
    raised,
    lowered,
};

// GROMACS labels in xmgrace markup turned into the plot's label text, one run at a time.
class MarkupConverter
{
public:
    QString convert(const QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i)
        {
            const QChar c = text[i];
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                i = applyEscape(text, i);
            else if (c == QLatin1Char('^') && level == ScriptLevel::baseline)
                i = applyCaret(text, i);
            else
                run += symbolFont ? symbolLetter(c) : c;
        }
        closeRun();
        return output;
    }

private:
    // Handles the escape at text[at] (a backslash) and returns the index of its last character.
    qsizetype applyEscape(const QString& text, qsizetype at)
    {
        const char16_t code = text[at + 1].unicode();
        switch (code)
        {
        case u'S': return switchLevel(ScriptLevel::raised, at);
        case u's': return switchLevel(ScriptLevel::lowered, at);
        case u'N': return switchLevel(ScriptLevel::baseline, at);
        case u'x':
        case u'8': symbolFont = true; return at + 1;
        case u'4': symbolFont = false; return at + 1;
        case u'f': return applyFontSwitch(text, at);
        case u'\\': run += QLatin1Char('\\'); return at + 1;
        // Size, underline, overline and slant switches change nothing a label needs.
        case u'+': case u'-': case u'u': case u'U': case u'o': case u'O': case u'q': case u'Q': return at + 1;
        default: run += text[at]; return at;
        }
    }

    qsizetype switchLevel(ScriptLevel next, qsizetype at)
    {
        closeRun();
        level = next;
        return at + 1;
    }

    // "\f{Symbol}" and "\f{12}" select Greek letters; "\f{}" and any other font end them.
    qsizetype applyFontSwitch(const QString& text, qsizetype at)
    {
        qsizetype end = at + 1;
        QStringView font;
        if (end + 1 < text.size() && text[end + 1] == QLatin1Char('{'))
        {
            const qsizetype close = text.indexOf(QLatin1Char('}'), end + 2);
            if (close > 0)
            {
                font = QStringView(text).mid(end + 2, close - end - 2);
                end = close;
            }
        }
        symbolFont = font == u"Symbol" || font == u"12";
        return end;
    }

    // "m^3" and "nm^-1": a caret with an optional sign and digits raises them.
    qsizetype applyCaret(const QString& text, qsizetype at)
    {
        qsizetype end = at + 1;
        if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+')))
            ++end;
        const qsizetype digitsStart = end;
        while (end < text.size() && text[end].isDigit())
            ++end;
        QString raised;
        if (end == digitsStart || !scriptCharacters(text.mid(at + 1, end - at - 1), true, raised))
        {
            run += text[at];
            return at;
        }
        run += raised;
        return end - 1;
    }

    void closeRun()
    {
        QString converted;
        if (level == ScriptLevel::baseline)
            output += run;
        else if (scriptCharacters(run, level == ScriptLevel::raised, converted))
            output += converted;
        else if (!run.isEmpty())
            output += (level == ScriptLevel::raised ? QLatin1String("\\S") : QLatin1String("\\s")) + run +
                      QLatin1String("\\N");
        run.clear();
    }

    QString output;
    QString run;
    ScriptLevel level = ScriptLevel::baseline;
    bool symbolFont = false;
};

// A piece of a label drawn at one height.
struct TextRun
{
    QString text;
    ScriptLevel level = ScriptLevel::baseline;
};

// The runs of a label text: "\S...\N" raised, "\s...\N" lowered, everything else as written.
QList<TextRun> textRuns(const QString& text)
{
    QList<TextRun> runs{TextRun()};
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        const bool markup = text[i] == QLatin1Char('\\') &&
                            (next == QLatin1Char('S') || next == QLatin1Char('s') || next == QLatin1Char('N'));
        if (!markup)
        {
            runs.last().text += text[i];
            continue;
        }
        const ScriptLevel level = next == QLatin1Char('S')   ? ScriptLevel::raised
                                  : next == QLatin1Char('s') ? ScriptLevel::lowered
                                                             : ScriptLevel::baseline;
        runs.append(TextRun{QString(), level});
        ++i;
    }
    return runs;
}

QString plainText(const QString& text)
{
    QString plain;
    for (const TextRun& run : textRuns(text))
        plain += run.text;
    return plain;
}

// Type of the raised and lowered runs, relative to the label's own.
constexpr double scriptScale = 0.72;

QFont runFont(const QFont& font, ScriptLevel level)
{
    if (level == ScriptLevel::baseline)
        return font;
    QFont smaller = font;
    smaller.setPointSizeF(font.pointSizeF() * scriptScale);
    return smaller;
}

double textWidth(const QList<TextRun>& runs, const QFont& font, const QPaintDevice* device)
{
    double width = 0.0;
    for (const TextRun& run : runs)
        width += QFontMetricsF(runFont(font, run.level), device).horizontalAdvance(run.text);
    return width;
}

// Draws the runs from the baseline start point: raised runs sit a third of the ascent higher,
// lowered runs a fifth lower.
void drawRuns(QPainter& painter, QPointF baseline, const QList<TextRun>& runs, const QFont& font)
{
    const double ascent = QFontMetricsF(font, painter.device()).ascent();
    for (const TextRun& run : runs)
    {
        const QFont shown = runFont(font, run.level);
        const double shift = run.level == ScriptLevel::raised    ? -0.36 * ascent
                             : run.level == ScriptLevel::lowered ? 0.2 * ascent
                                                                 : 0.0;
        painter.setFont(shown);
        painter.drawText(QPointF(baseline.x(), baseline.y() + shift), run.text);
        baseline.rx() += QFontMetricsF(shown, painter.device()).horizontalAdvance(run.text);
    }
}

// Draws a label vertically centred in the box, aligned left, centred or right.
void drawLabel(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text, const QFont& font)
{
    const QList<TextRun> runs = textRuns(text);
    const double width = textWidth(runs, font, painter.device());
    double x = box.left();
    if (alignment & Qt::AlignHCenter)
        x = box.center().x() - width / 2.0;
    else if (alignment & Qt::AlignRight)
        x = box.right() - width;
    const QFontMetricsF metrics(font, painter.device());
    drawRuns(painter, QPointF(x, box.center().y() + (metrics.ascent() - metrics.descent()) / 2.0), runs, font);
}

// The font made smaller, down to 6 points, until the label fits the length.
QFont fittedFont(const QFont& font, const QString& text, double length, const QPaintDevice* device)
{
    const QList<TextRun> runs = textRuns(text);
    QFont fitted = font;
    while (fitted.pointSizeF() > 6.0 && textWidth(runs, fitted, device) > length)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    return fitted;
}

QString superscriptNumber(int value)
{
    QString raised;
    scriptCharacters(QString::number(value), true, raised);
    return raised;
}

QString withMinusSign(QString text)
{
    text.replace(QLatin1Char('-'), QChar(0x2212));
    return text;
}

// The step's power of ten decides the decimals; values of seven or more digits before the
// point, or steps finer than a millionth, get a common "×10ⁿ".
QStringList tickLabels(const QList<double>& values, int stepExponent)
{
    double largest = 0.0;
    for (const double value : values)
        largest = std::max(largest, std::abs(value));
    const int decimals = std::max(0, -stepExponent);
    QStringList labels;
    if (largest < 1e7 && decimals <= 6)
    {
        for (const double value : values)
            labels.append(withMinusSign(QString::number(value, 'f', decimals)));
        return labels;
    }
    const int exponent = int(std::floor(std::log10(largest)));
    const int mantissaDecimals = std::max(0, exponent - stepExponent);
    for (const double value : values)
    {
        if (value == 0.0)
            labels.append(QStringLiteral("0"));
        else
            labels.append(withMinusSign(QString::number(value / std::pow(10.0, exponent), 'f', mantissaDecimals) +
                                        QStringLiteral("×10") + superscriptNumber(exponent)));
    }
    return labels;
}

// Point sizes of the plot's texts; a page figure is set in smaller type than the screen.
struct PlotFonts
{
    QFont title;
    QFont label;
    QFont tick;
    QFont legend;
};

// Fonts with Han characters in their Traditional Chinese forms, as Windows, macOS and Linux
// desktops ship them; tried in turn for the characters the widget's own font lacks, before the
// system's fallback, which may pick Simplified Chinese or Japanese glyph forms.
const char* const traditionalChineseFamilies[] = {
    "Microsoft JhengHei", "PingFang TC", "Noto Sans CJK TC", "Noto Sans TC",
};

// The base font's own family stays first. It is named as the family actually drawn: a list
// headed by an alias such as "Sans Serif" would pass over the alias and draw every character
// in the first Chinese font.
QStringList familiesWithTraditionalChinese(const QFont& base)
{
    QStringList families{QFontInfo(base).family()};
    families += base.families();
    for (const char* family : traditionalChineseFamilies)
        families.append(QLatin1String(family));
    return families;
}

QFont sizedFont(const QFont& base, int weight, double pointSize)
{
    QFont font = base;
    font.setFamilies(familiesWithTraditionalChinese(base));
    font.setWeight(QFont::Weight(weight));
    font.setPointSizeF(pointSize);
    return font;
}

PlotFonts plotFonts(const QFont& base, bool pagePrint)
{
    if (pagePrint)
        return {sizedFont(base, 700, 9), sizedFont(base, 400, 8), sizedFont(base, 400, 7), sizedFont(base, 400, 7)};
    return {sizedFont(base, 700, 11), sizedFont(base, 400, 9), sizedFont(base, 400, 8), sizedFont(base, 400, 8)};
}

// Distances of the layout in canvas units (1/96 inch on a page).
constexpr double edgePadding = 8.0;
constexpr double tickLength = 4.0;
constexpr double textGap = 3.0;
constexpr double titleBottomGap = 6.0;

// Where the parts of the picture go on the canvas.
struct PlotLayout
{
    QRectF titleBox;
    QRectF area; // the frame
    AxisTicks xTicks;
    AxisTicks yTicks;
};

// Ticks at least spacing apart along the length, and no more than ten steps: a finer scale
// only crowds the frame.
int tickIntervals(double length, double spacing)
{
    return std::clamp(int(length / spacing), 1, 10);
}

double widestLabel(const QStringList& labels, const QFont& font, const QPaintDevice* device)
{
    double widest = 0.0;
    for (const QString& label : labels)
        widest = std::max(widest, QFontMetricsF(font, device).horizontalAdvance(label));
    return widest;
}

// Residue numbers and counts: every x (or every y) of every point is a whole number.
bool holdsWholeNumbers(const QList<QList<QPointF>>& series, bool xValues)
{
    for (const QList<QPointF>& points : series)
        for (const QPointF& point : points)
        {
            const double value = xValues ? point.x() : point.y();
            if (value != std::floor(value))
                return false;
        }
    return true;
}

// The finest ticks whose numbers keep a gap between them along the given length.
AxisTicks fittingXTicks(const PlotRanges& ranges, bool wholeNumbers, double length, const QFont& font,
                        const QPaintDevice* device)
{
    const double span = ranges.xMax - ranges.xMin;
    for (int intervals = tickIntervals(length, 50.0);; --intervals)
    {
        AxisTicks ticks = AnalysisPlotWidget::axisTicks(ranges.xMin, ranges.xMax, intervals, wholeNumbers);
        const double stepLength = ticks.step / span * length;
        if (intervals == 1 || stepLength >= widestLabel(ticks.labels, font, device) + 4.0 * textGap)
            return ticks;
    }
}

PlotLayout plotLayout(const AnalysisPlotWidget& plot, const PlotRanges& ranges, const QSizeF& canvas,
                      const PlotFonts& fonts, const QString& title, const QPaintDevice* device)
{
    PlotLayout layout;
    const QFontMetricsF titleMetrics(fonts.title, device);
    const QFontMetricsF labelMetrics(fonts.label, device);
    const QFontMetricsF tickMetrics(fonts.tick, device);
    const QRectF titleSpace(edgePadding, edgePadding, canvas.width() - 2.0 * edgePadding, canvas.height());
    const QRectF titleText = titleMetrics.boundingRect(titleSpace, Qt::AlignHCenter | Qt::TextWordWrap,
                                                       plainText(title));
    layout.titleBox = QRectF(titleSpace.left(), edgePadding, titleSpace.width(), titleText.height());

    const double top = std::round(layout.titleBox.bottom() + titleBottomGap + tickMetrics.height() / 2.0);
    const double bottom = std::round(canvas.height() - edgePadding - labelMetrics.height() - textGap -
                                     tickMetrics.height() - textGap - tickLength);
    const double height = std::max(1.0, bottom - top);
    layout.yTicks = AnalysisPlotWidget::axisTicks(ranges.yLower, ranges.yUpper,
                                                  tickIntervals(height, 2.0 * tickMetrics.height()),
                                                  holdsWholeNumbers(plot.series, false));
    const double left = std::round(edgePadding + labelMetrics.height() + textGap +
                                   widestLabel(layout.yTicks.labels, fonts.tick, device) + textGap + tickLength);

    // The last x number may stand at the right edge of the frame, so half of it needs room.
    const bool wholeX = holdsWholeNumbers(plot.series, true);
    double right = canvas.width() - edgePadding;
    layout.xTicks = fittingXTicks(ranges, wholeX, std::max(1.0, right - left), fonts.tick, device);
    const double overhang = widestLabel(layout.xTicks.labels, fonts.tick, device) / 2.0;
    right = std::round(canvas.width() - std::max(edgePadding, overhang + 2.0));
    layout.xTicks = fittingXTicks(ranges, wholeX, std::max(1.0, right - left), fonts.tick, device);
    layout.area = QRectF(QPointF(left, top), QPointF(std::max(left + 1.0, right), top + height));
    return layout;
}

void drawGridAndFrame(QPainter& painter, const PlotLayout& layout, const PlotRanges& ranges)
{
    const QRectF& area = layout.area;
    const PixelMapping mapping(area, ranges);
    // Axis-parallel lines stay crisp without antialiasing, on screen and on paper.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(gridColor, 1));
    for (const double x : layout.xTicks.values)
    {
        const double column = mapping.pixel(QPointF(x, ranges.yLower)).x();
        painter.drawLine(QPointF(column, area.top()), QPointF(column, area.bottom()));
    }
    for (const double y : layout.yTicks.values)
    {
        const double row = mapping.pixel(QPointF(ranges.xMin, y)).y();
        painter.drawLine(QPointF(area.left(), row), QPointF(area.right(), row));
    }
    painter.setPen(QPen(frameColor, 1));
    painter.drawRect(area);
    for (const double x : layout.xTicks.values)
    {
        const double column = mapping.pixel(QPointF(x, ranges.yLower)).x();
        painter.drawLine(QPointF(column, area.bottom()), QPointF(column, area.bottom() + tickLength));
    }
    for (const double y : layout.yTicks.values)
    {
        const double row = mapping.pixel(QPointF(ranges.xMin, y)).y();
        painter.drawLine(QPointF(area.left() - tickLength, row), QPointF(area.left(), row));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
}

void drawSeries(QPainter& painter, const QList<QList<QPointF>>& series, const QRectF& area, const PlotRanges& ranges,
                double penWidth)
{
    const PixelMapping mapping(area, ranges);
    const double devicePixels = painter.deviceTransform().m11();
    for (int i = 0; i < series.size(); ++i)
    {
        const QList<QPointF>& points = series[i];
        if (points.size() < 2)
            continue;
        const QPainterPath path = points.size() > denseSeriesFactor * area.width() * devicePixels
                                      ? columnEnvelopePath(points, mapping, devicePixels)
                                      : polylinePath(points, mapping);
        painter.setPen(QPen(seriesPalette[i % paletteSize], penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawPath(path);
    }
}

void drawTickNumbers(QPainter& painter, const PlotLayout& layout, const PlotRanges& ranges, const QFont& font)
{
    const QRectF& area = layout.area;
    const PixelMapping mapping(area, ranges);
    const double height = QFontMetricsF(font, painter.device()).height();
    painter.setPen(axisTextColor);
    for (qsizetype i = 0; i < layout.xTicks.values.size(); ++i)
    {
        const double column = mapping.pixel(QPointF(layout.xTicks.values[i], ranges.yLower)).x();
        const QRectF box(column - 100.0, area.bottom() + tickLength + textGap, 200.0, height);
        drawLabel(painter, box, Qt::AlignHCenter, layout.xTicks.labels[i], font);
    }
    for (qsizetype i = 0; i < layout.yTicks.values.size(); ++i)
    {
        const double row = mapping.pixel(QPointF(ranges.xMin, layout.yTicks.values[i])).y();
        const QRectF box(0.0, row - height / 2.0, area.left() - tickLength - textGap, height);
        drawLabel(painter, box, Qt::AlignRight, layout.yTicks.labels[i], font);
    }
}

void drawAxisLabels(QPainter& painter, const PlotLayout& layout, const QString& xText, const QString& yText,
                    const QFont& font, const QSizeF& canvas)
{
    const QRectF& area = layout.area;
    const double height = QFontMetricsF(font, painter.device()).height();
    painter.setPen(axisTextColor);
    const QFont xFont = fittedFont(font, xText, canvas.width() - 2.0 * edgePadding, painter.device());
    drawLabel(painter, QRectF(0.0, canvas.height() - edgePadding - height, canvas.width(), height), Qt::AlignHCenter,
              xText, xFont);

    const QFont yFont = fittedFont(font, yText, area.height() + 2.0 * edgePadding, painter.device());
    painter.save();
    painter.translate(edgePadding + height / 2.0, area.center().y());
    painter.rotate(-90);
    drawLabel(painter, QRectF(-area.height(), -height / 2.0, 2.0 * area.height(), height), Qt::AlignHCenter, yText,
              yFont);
    painter.restore();
}

// Whether the line from a to b passes through the box (Liang-Barsky clipping).
bool segmentCrossesBox(const QPointF& a, const QPointF& b, const QRectF& box)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[] = {-dx, dx, -dy, dy};
    const double q[] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y()};
    double enter = 0.0;
    double leave = 1.0;
    for (int i = 0; i < 4; ++i)
    {
        if (p[i] == 0.0)
        {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
        if (enter > leave)
            return false;
    }
    return true;
}

// How many pieces of the series' lines pass through the box; long series are sampled.
qsizetype linesThrough(const QRectF& box, const QList<QList<QPointF>>& series, const PixelMapping& mapping)
{
    qsizetype total = 0;
    for (const QList<QPointF>& points : series)
        total += points.size();
    const qsizetype stride = std::max<qsizetype>(1, total / 20000);
    qsizetype crossings = 0;
    for (const QList<QPointF>& points : series)
        for (qsizetype i = stride; i < points.size(); i += stride)
            crossings += segmentCrossesBox(mapping.pixel(points[i - stride]), mapping.pixel(points[i]), box) ? 1 : 0;
    return crossings;
}

// The legend sits in the corner of the frame that crosses the fewest lines, upper right first,
// on a pale box so that lines beneath it stay apart from its entries.
void drawLegend(QPainter& painter, const QRectF& area, const QStringList& names, const QFont& font,
                const QList<QList<QPointF>>& series, const PlotRanges& ranges)
{
    const QFontMetricsF metrics(font, painter.device());
    const double row = metrics.height();
    const double sample = 18.0;
    const double inset = 6.0;
    double widest = 0.0;
    for (const QString& name : names)
        widest = std::max(widest, textWidth(textRuns(name), font, painter.device()));
    const QSizeF size(textGap + sample + 2.0 * textGap + widest + 2.0 * textGap, names.size() * row + 2.0 * textGap);
    const double left = area.left() + inset;
    const double right = area.right() - inset - size.width();
    const double top = area.top() + inset;
    const double bottom = area.bottom() - inset - size.height();
    const PixelMapping mapping(area, ranges);
    QRectF box(QPointF(right, top), size);
    qsizetype fewest = linesThrough(box, series, mapping);
    for (const QPointF& corner : {QPointF(left, top), QPointF(right, bottom), QPointF(left, bottom)})
    {
        const QRectF candidate(corner, size);
        const qsizetype inside = linesThrough(candidate, series, mapping);
        if (inside < fewest)
        {
            fewest = inside;
            box = candidate;
        }
    }

    painter.setPen(QPen(gridColor, 1));
    QColor fill = backgroundColor;
    fill.setAlpha(235);
    painter.setBrush(fill);
    painter.drawRect(box);
    painter.setBrush(Qt::NoBrush);
    for (qsizetype i = 0; i < names.size(); ++i)
    {
        // On whole units, so that the sample line is sharp on screen.
        const double middle = std::round(box.top() + textGap + (i + 0.5) * row);
        const double lineLeft = box.left() + textGap;
        painter.setPen(QPen(seriesPalette[i % paletteSize], 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(lineLeft, middle), QPointF(lineLeft + sample, middle));
        painter.setPen(legendTextColor);
        const QRectF textBox(lineLeft + sample + 2.0 * textGap, middle - row / 2.0, widest + textGap, row);
        drawLabel(painter, textBox, Qt::AlignLeft, names[i], font);
    }
}

} // namespace

AnalysisPlotWidget::AnalysisPlotWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(560, 320);
}

bool AnalysisPlotWidget::loadXvg(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        if (error)
            *error = QStringLiteral("Cannot open XVG: ") + path;
        clearData();
        return false;
    }

    XvgContent content;
    content.title = QFileInfo(path).baseName();
    readXvgLines(file.readAll(), content);
    if (content.series.isEmpty())
    {
        clearData();
        if (error)
            *error = QStringLiteral("No numeric data found in XVG.");
        return false;
    }

    series = std::move(content.series);
    legends = std::move(content.legends);
    sourcePath = path;
    title = content.title;
    xLabel = content.xLabel;
    yLabel = content.yLabel;
    applyFriendlyLabelsFromFileName(path);
    update();
    return true;
}

void AnalysisPlotWidget::clearData()
{
    sourcePath.clear();
    title.clear();
    xLabel.clear();
    yLabel.clear();
    series.clear();
    legends.clear();
    update();
}

QString AnalysisPlotWidget::normalizeHeaderLabel(const QString& text)
{
    QString label = text.trimmed();
    label.replace(QLatin1String("A^2"), QStringLiteral("Å²"));
    label = MarkupConverter().convert(label);
    label.replace(QLatin1String("rmsd"), QLatin1String("RMSD"), Qt::CaseInsensitive);
    label.replace(QLatin1String("rmsf"), QLatin1String("RMSF"), Qt::CaseInsensitive);
    return label;
}

void AnalysisPlotWidget::applyFriendlyLabelsFromFileName(const QString& path)
{
    if (isBareUnit(yLabel))
    {
        const QString quantity = quantityForUnitLabel(path);
        if (!quantity.isEmpty())
            yLabel = quantity + QLatin1Char(' ') + yLabel.trimmed();
    }
    if (const FriendlyLabels* labels = friendlyLabelsFor(resultKey(path)))
    {
        title = QString::fromUtf8(labels->title);
        if (xLabel.isEmpty())
            xLabel = QString::fromUtf8(labels->xLabel);
        if (yLabel.isEmpty())
            yLabel = QString::fromUtf8(labels->yLabel);
    }
    else if (title.isEmpty())
    {
        title = QFileInfo(path).baseName();
    }
    title = normalizeHeaderLabel(title);
    xLabel = normalizeHeaderLabel(xLabel);
    yLabel = normalizeHeaderLabel(yLabel);
}

// What a unit-only y label measures: the standard result's quantity, else the name of the one
// energy term read, else what the file's title says.
QString AnalysisPlotWidget::quantityForUnitLabel(const QString& path) const
{
    if (const FriendlyLabels* labels = friendlyLabelsFor(resultKey(path)))
        return quantityOf(QString::fromUtf8(labels->yLabel));
    if (series.size() == 1 && !legends.isEmpty() && !legends[0].trimmed().isEmpty())
        return energyTermQuantity(legends[0].trimmed());
    const QString fileTitle = title.trimmed();
    if (fileTitle.isEmpty() || fileTitle == QFileInfo(path).baseName())
        return QString();
    return fileTitle == QLatin1String("GROMACS Energies") ? QStringLiteral("Energy") : fileTitle;
}

bool AnalysisPlotWidget::setSeriesNames(const QStringList& names)
{
    if (names.size() != series.size())
        return false;
    legends = names;
    update();
    return true;
}

void AnalysisPlotWidget::setTraditionalChinese(bool traditionalChinese)
{
    chinese = traditionalChinese;
    update();
}

bool AnalysisPlotWidget::usesZeroBaseline() const
{
    return keyIn(resultKey(sourcePath), zeroBaselineKeys);
}

bool AnalysisPlotWidget::usesTightAxisScaling() const
{
    return keyIn(resultKey(sourcePath), tightScalingKeys);
}

PlotRanges AnalysisPlotWidget::plotRanges() const
{
    double xMin = INFINITY;
    double xMax = -INFINITY;
    double yMin = INFINITY;
    double yMax = -INFINITY;
    for (const QList<QPointF>& points : series)
        for (const QPointF& point : points)
        {
            xMin = std::min(xMin, point.x());
            xMax = std::max(xMax, point.x());
            yMin = std::min(yMin, point.y());
            yMax = std::max(yMax, point.y());
        }

    PlotRanges ranges;
    ranges.xMin = xMin;
    ranges.xMax = xMax - xMin < 1e-12 ? xMin + 1.0 : xMax;

    if (usesZeroBaseline() && yMin >= 0.0)
    {
        const double headroom = 0.08 * yMax;
        ranges.yLower = 0.0;
        ranges.yUpper = yMax + (headroom < 0.02 ? 0.02 : headroom);
        if (ranges.yUpper <= ranges.yLower)
            ranges.yUpper = ranges.yLower + 1.0;
        return ranges;
    }

    double span = yMax - yMin;
    if (span < 1e-12)
        span = std::max(0.02, 0.04 * std::abs(yMax));
    const double margin = span * (usesTightAxisScaling() ? 0.12 : 0.08);
    ranges.yLower = yMin - margin;
    ranges.yUpper = yMax + margin;
    if (yMin >= 0.0 && ranges.yLower < 0.0)
    {
        // Non-negative data never gets a negative axis end.
        ranges.yLower = 0.0;
        if (ranges.yUpper <= 0.0)
            ranges.yUpper = 1.0;
    }
    else if (ranges.yUpper <= ranges.yLower)
    {
        ranges.yUpper = ranges.yLower + 1.0;
    }
    return ranges;
}

bool AnalysisPlotWidget::exportCsv(const QString& path, QString* error) const
{
    // Written beside its place and only then put there, so a failed export leaves no partial file
    // and a full disk is reported instead of confirmed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    {
        if (error)
            *error = QStringLiteral("Cannot write CSV");
        return false;
    }

    const QString xHeader = xLabel.isEmpty() ? QStringLiteral("x") : xLabel;
    const QString yHeader = yLabel.isEmpty() ? QStringLiteral("y") : yLabel;
    QTextStream out(&file);
    if (series.size() < 2)
    {
        out << '"' << xHeader << "\",\"" << yHeader << "\"\n";
        for (const QPointF& point : series.value(0))
            out << point.x() << ',' << point.y() << '\n';
    }
    else
    {
        out << "\"series\",\"" << xHeader << "\",\"" << yHeader << "\"\n";
        for (int i = 0; i < series.size(); ++i)
        {
            const QString name = seriesName(i);
            for (const QPointF& point : series[i])
                out << '"' << name << "\"," << point.x() << ',' << point.y() << '\n';
        }
    }
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit())
    {
        if (error)
            *error = QStringLiteral("Cannot write CSV");
        return false;
    }
    return true;
}

AxisTicks AnalysisPlotWidget::axisTicks(double lower, double upper, int maximumIntervals, bool wholeNumbers)
{
    AxisTicks ticks;
    const double span = upper - lower;
    if (!(span > 0.0) || !std::isfinite(span))
        return ticks;
    double rawStep = span / std::max(1, maximumIntervals);
    // Two samples such as 0 and 1 ps still deserve a scale between them.
    if (wholeNumbers && span >= 2.0)
        rawStep = std::max(rawStep, 1.0);
    int exponent = int(std::floor(std::log10(rawStep)));
    const double magnitude = std::pow(10.0, exponent);
    // Rounding may leave the raw step a hair above a round one; such a step still counts.
    const double tolerance = 1.0 + 1e-9;
    double mantissa = 10.0;
    for (const double candidate : {1.0, 2.0, 5.0})
        if (candidate * magnitude * tolerance >= rawStep)
        {
            mantissa = candidate;
            break;
        }
    if (mantissa == 10.0)
    {
        mantissa = 1.0;
        ++exponent;
    }
    ticks.step = mantissa * std::pow(10.0, exponent);

    const double first = std::ceil(lower / ticks.step - 1e-9);
    const double last = std::floor(upper / ticks.step + 1e-9);
    for (double n = first; n <= last; ++n)
        ticks.values.append(n == 0.0 ? 0.0 : n * ticks.step);
    ticks.labels = tickLabels(ticks.values, exponent);
    return ticks;
}

QRectF AnalysisPlotWidget::plotArea() const
{
    const PlotFonts fonts = plotFonts(font(), false);
    return plotLayout(*this, plotRanges(), size(), fonts, shownTitle(), this).area;
}

bool AnalysisPlotWidget::exportPng(const QString& path, double widthCm, int dpi, QString* error) const
{
    const int pixelWidth = int(std::lround(widthCm / centimetresPerInch * dpi));
    const int pixelHeight = int(std::lround(pixelWidth * pageAspectRatio));
    if (!(widthCm > 0.0) || dpi <= 0 || pixelWidth < minimumExportPixels || pixelWidth > maximumExportPixels)
    {
        if (error)
            *error = QStringLiteral("Cannot save PNG: the width or resolution is out of range");
        return false;
    }

    QImage image(pixelWidth, pixelHeight, QImage::Format_RGB32);
    // The canvas may end a fraction of a pixel short of the last column.
    image.fill(backgroundColor);
    // Texts are set for the canvas's 96 units per inch; the painter's scale brings them to dpi.
    image.setDotsPerMeterX(int(std::lround(canvasUnitsPerInch / metresPerInch)));
    image.setDotsPerMeterY(image.dotsPerMeterX());
    const double scale = dpi / canvasUnitsPerInch;
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        paintPlot(painter, QSizeF(pixelWidth / scale, pixelHeight / scale), true);
    }
    image.setDotsPerMeterX(int(std::lround(dpi / metresPerInch)));
    image.setDotsPerMeterY(image.dotsPerMeterX());

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
    {
        if (error)
            *error = QStringLiteral("Cannot save PNG");
        return false;
    }
    return true;
}

bool AnalysisPlotWidget::exportPng(const QString& path, QString* error) const
{
    return exportPng(path, doubleColumnWidthCm, 300, error);
}

bool AnalysisPlotWidget::exportSvg(const QString& path, double widthCm, QString* error) const
{
    const double width = widthCm / centimetresPerInch * canvasUnitsPerInch;
    if (!(widthCm > 0.0) || width < minimumExportPixels || width > maximumExportPixels)
    {
        if (error)
            *error = QStringLiteral("Cannot save SVG: the width is out of range");
        return false;
    }
    const QSizeF canvas(width, width * pageAspectRatio);

    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setResolution(int(canvasUnitsPerInch));
        svg.setSize(canvas.toSize());
        svg.setViewBox(QRectF(QPointF(), canvas));
        svg.setTitle(plainText(shownTitle()));
        QPainter painter;
        written = painter.begin(&svg);
        if (written)
        {
            paintPlot(painter, canvas, true);
            written = painter.end();
        }
    }
    if (!written || !file.commit())
    {
        if (error)
            *error = QStringLiteral("Cannot save SVG");
        return false;
    }
    return true;
}

QString AnalysisPlotWidget::seriesName(int seriesIndex) const
{
    if (seriesIndex < legends.size() && !legends[seriesIndex].trimmed().isEmpty())
        return legends[seriesIndex];
    return QString("Series %1").arg(seriesIndex + 1);
}

QString AnalysisPlotWidget::shownLegend(int seriesIndex) const
{
    if (seriesIndex >= 0 && seriesIndex < legends.size() && !legends[seriesIndex].trimmed().isEmpty())
    {
        const QString legend = normalizeHeaderLabel(legends[seriesIndex]);
        return chinese ? withGlossaryChinese(legend) : legend;
    }
    return (chinese ? QStringLiteral("資料序列 %1") : QStringLiteral("Series %1")).arg(seriesIndex + 1);
}

QString AnalysisPlotWidget::shownTitle() const
{
    if (title.isEmpty())
        return chinese ? QStringLiteral("尚未載入分析結果") : QStringLiteral("No analysis result loaded");
    // A title made of the file's name is data.
    if (!chinese || title == normalizeHeaderLabel(QFileInfo(sourcePath).baseName()))
        return title;
    const FriendlyLabels* labels = friendlyLabelsFor(resultKey(sourcePath));
    return chineseText(title, labels ? labels->title : nullptr, labels ? labels->chineseTitle : nullptr);
}

QString AnalysisPlotWidget::shownXLabel() const
{
    if (xLabel.isEmpty())
        return chinese ? QStringLiteral("X 軸") : QStringLiteral("X");
    if (!chinese)
        return xLabel;
    const FriendlyLabels* labels = friendlyLabelsFor(resultKey(sourcePath));
    return chineseText(xLabel, labels ? labels->xLabel : nullptr, labels ? labels->chineseXLabel : nullptr);
}

QString AnalysisPlotWidget::shownYLabel() const
{
    if (yLabel.isEmpty())
        return chinese ? QStringLiteral("Y 軸") : QStringLiteral("Y");
    if (!chinese)
        return yLabel;
    const FriendlyLabels* labels = friendlyLabelsFor(resultKey(sourcePath));
    return chineseText(yLabel, labels ? labels->yLabel : nullptr, labels ? labels->chineseYLabel : nullptr);
}

void AnalysisPlotWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPlot(painter, size(), false);
}

void AnalysisPlotWidget::paintPlot(QPainter& painter, const QSizeF& canvas, bool pagePrint) const
{
    const PlotFonts fonts = plotFonts(font(), pagePrint);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRectF(QPointF(), canvas), backgroundColor);

    const PlotRanges ranges = plotRanges();
    const PlotLayout layout = plotLayout(*this, ranges, canvas, fonts, shownTitle(), painter.device());
    painter.setFont(fonts.title);
    painter.setPen(titleColor);
    painter.drawText(layout.titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, plainText(shownTitle()));

    qsizetype pointCount = 0;
    for (const QList<QPointF>& points : series)
        pointCount += points.size();
    if (pointCount < 2)
    {
        painter.setPen(emptyStateColor);
        painter.drawText(QRectF(QPointF(), canvas), Qt::AlignCenter,
                         chinese ? QStringLiteral("請載入 XVG 結果以繪製圖表") : QStringLiteral("Load an XVG result to plot"));
        return;
    }

    drawGridAndFrame(painter, layout, ranges);
    drawSeries(painter, series, layout.area, ranges, pagePrint ? 1.5 : 2.0);
    drawTickNumbers(painter, layout, ranges, fonts.tick);
    drawAxisLabels(painter, layout, shownXLabel(), shownYLabel(), fonts.label, canvas);
    if (series.size() >= 2)
    {
        QStringList names;
        for (int i = 0; i < std::min(int(series.size()), maximumLegendEntries); ++i)
            names.append(shownLegend(i));
        drawLegend(painter, layout.area, names, fonts.legend, series, ranges);
    }
}
