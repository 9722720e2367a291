// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the application icon from its SVG: one PNG per size into <out>/<size>/mivelo.png, and a
// Windows icon file <out>/mivelo.ico holding every size (PNG images inside the ICO container).
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Each size is drawn afresh from the vector source, and main writes that PNG out before going on
// to the next. Along the way main collects pairs of size and PNG bytes, which icoOf packs into one
// container after the loop, with put writing the multi-byte fields.
QByteArray renderPng(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

template <typename T>
void put(QByteArray& out, T value) {
    // The format stores numbers low byte first whatever the host: a quint16 of 256 becomes the
    // bytes 00 01.
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof(le));
}

// ICO: a 6-byte header, a 16-byte entry per image, then the images one after another.
QByteArray icoOf(const QList<QPair<int, QByteArray>>& images) {
    QByteArray out;
    put<quint16>(out, 0);
    put<quint16>(out, 1);
    put<quint16>(out, quint16(images.size()));
    // Image data starts after the whole table: with five images the first PNG sits at byte 6 + 16
    // * 5 = 86. The images must therefore follow in the order of their entries.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (const auto& [size, png] : images) {
        // Width and height have one byte each, so 256 does not fit and is written as 0, which the
        // format reads as 256.
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        put<quint16>(out, 1);
        put<quint16>(out, 32);
        put<quint32>(out, quint32(png.size()));
        put<quint32>(out, offset);
        offset += quint32(png.size());
    }
    for (const auto& image : images) out.append(image.second);
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mivelo_icons <icon.svg> <output folder>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "mivelo_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QList<QPair<int, QByteArray>> icoImages;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QByteArray png = renderPng(svg, size);
        const QString folder = out.filePath(QStringLiteral("%1x%1").arg(size));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/mivelo.png"));
        // A short write counts as a failure too; files already written stay in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return 1;
        // 24 and 128 are written as PNG files only; the icon file gets 16, 32, 48, 64 and 256.
        if (size != 24 && size != 128) icoImages.append({size, png});
    }
    QFile ico(out.filePath(QStringLiteral("mivelo.ico")));
    const QByteArray bytes = icoOf(icoImages);
    return ico.open(QIODevice::WriteOnly) && ico.write(bytes) == bytes.size() ? 0 : 1;
}
