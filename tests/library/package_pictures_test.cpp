// What a package holds of the files and downloads a document names as
// pictures: real pictures of the kinds its format shows, by their bytes;
// anything else (a text file named .png, a password file, a link leading out
// of the folder, a web page a download returns) is left out, its reference
// kept as for a picture that cannot be had, and named on standard error and
// in the report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/packaging/pictures.h"
#include "library/tzr.h"
#include "local_http_server.h"
#include "odf_test_support.h"
#include "tiny_pictures.h"

using namespace odf_test;
namespace fs = std::filesystem;
namespace pictures = tiny_pictures;

namespace {

constexpr uint16_t kPackages[] = {TZR_FORMAT_EPUB, TZR_FORMAT_ODT, TZR_FORMAT_TEXTBUNDLE,
                                  TZR_FORMAT_TEXTBUNDLE_COMPRESSED};

const char *type_in(const std::string &bytes, uint16_t format) {
    return tzr_picture_media_type(bytes.data(), bytes.size(), format);
}

std::string name_of(const char *type) { return type ? type : "(none)"; }

TEST(PackagePictures, EachFormatHoldsThePicturesItsReadersShow) {
    struct Kind {
        const std::string &bytes;
        const char *type;
        bool epub, odt, bundle;
    };
    const Kind kinds[] = {
        {pictures::kPng, "image/png", true, true, true},
        {pictures::kJpeg, "image/jpeg", true, true, true},
        {pictures::kGif, "image/gif", true, true, true},
        {pictures::kSvg, "image/svg+xml", true, true, true},
        // Not among the core media types of EPUB 3.2: epubcheck refuses a
        // book that shows one without a fallback.
        {pictures::kWebp, "image/webp", false, true, true},
        {pictures::kBmp, "image/bmp", false, true, true},
        {pictures::kTiff, "image/tiff", false, true, false},
    };
    for (const Kind &k : kinds) {
        EXPECT_EQ(name_of(type_in(k.bytes, TZR_FORMAT_EPUB)), k.epub ? k.type : "(none)") << k.type;
        EXPECT_EQ(name_of(type_in(k.bytes, TZR_FORMAT_ODT)), k.odt ? k.type : "(none)") << k.type;
        for (uint16_t bundle : {TZR_FORMAT_TEXTBUNDLE, TZR_FORMAT_TEXTBUNDLE_COMPRESSED})
            EXPECT_EQ(name_of(type_in(k.bytes, bundle)), k.bundle ? k.type : "(none)") << k.type;
        // Formats that pack nothing hold nothing.
        for (uint16_t other : {0, 2, 5, 9, 99})  // HTML, LaTeX, flat OpenDocument, source, none
            EXPECT_EQ(type_in(k.bytes, other), nullptr) << k.type << " " << other;
    }

    // What a document may name that is no picture, whatever its name: text,
    // keys, a web page (with a picture in it), and bytes that only begin as
    // a picture's would.
    const std::string others[] = {
        "these are my notes, not a picture\n",
        "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
        "<!DOCTYPE html>\n<html><body><svg xmlns=\"http://www.w3.org/2000/svg\"/></body></html>\n",
        "<html><head><title>Sign in</title></head></html>",
        std::string("\x89PNG\r\n\x1a\n", 8),
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rtEXt", 16),
        "GIF8",
        std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
        "BMW owners' club minutes\n",
        "MM, II and other notes\n",
        "",
    };
    for (const std::string &bytes : others)
        for (uint16_t format : kPackages)
            EXPECT_EQ(type_in(bytes, format), nullptr) << bytes << " " << format;
    for (uint16_t format : kPackages)
        EXPECT_EQ(tzr_picture_media_type(nullptr, 16, format), nullptr);
}

// An SVG is a picture only as a well-formed XML document whose root is svg
// in the SVG namespace, which runs no script and reaches nothing outside it.
TEST(PackagePictures, SvgCountsOnlyWhenItStandsAlone) {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
    const std::string close = "</svg>";
    const std::string standing[] = {
        open + "<rect width=\"1\" height=\"1\"/>" + close,
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!-- made by hand -->\n"
        "<!DOCTYPE svg>\n" + open + close,
        "<?xml version=\"1.0\"?>\n<?some-tool keep?>\n" + open + close + "\n<!-- after -->\n",
        // A drawing program's namespace entities.
        "<!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">]>\n"
        "<svg xmlns=\"&ns_svg;\" width=\"2\"><g/></svg>",
        // An entity standing for a little text, in the text.
        "<!DOCTYPE svg [<!ENTITY owner \"Wren and Finch\">]>" + open + "<title>&owner; 2024</title>" + close,
        // Links to elsewhere are links, not resources.
        open + "<a xlink:href=\"https://example.com/\"><circle r=\"1\"/></a><a href=\"other.html\"/>" + close,
        // References inside the picture and data.
        open + "<defs><linearGradient id=\"g\"/></defs><rect fill=\"url(#g)\" style=\"fill:url('#g')\"/>"
               "<use href=\"#g\"/><image xlink:href=\"data:image/png;base64,iVBORw0KGgo=\"/>"
               "<style>rect { fill: url(#g); }</style>" + close,
        // Metadata that names places without loading them.
        open + "<metadata><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"https://example.com/work\"/></rdf:RDF></metadata>" + close,
    };
    for (const std::string &svg : standing) {
        EXPECT_TRUE(tzr_svg_stands_alone(svg.data(), svg.size())) << svg;
        for (uint16_t format : kPackages)
            EXPECT_EQ(name_of(type_in(svg, format)), "image/svg+xml") << svg;
    }

    const std::string refused[] = {
        // Not SVG: no namespace, another namespace, another root, not XML.
        "<svg width=\"1\"/>",
        "<svg xmlns=\"http://example.com/svg\"/>",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">" + open + close + "</html>",
        open + "<rect>" + close,
        "  <?xml version=\"1.0\"?>" + open + close,
        open + close + "<svg/>",
        // Script.
        open + "<script>alert(1)</script>" + close,
        open + "<script xlink:href=\"#s\"/>" + close,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>",
        open + "<rect ONCLICK=\"x()\"/>" + close,
        open + "<a xlink:href=\"java\tscript:alert(1)\"><text>t</text></a>" + close,
        open + "<handler type=\"application/ecmascript\"/>" + close,
        open + "<foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\"><script>x()</script></div>"
               "</foreignObject>" + close,
        // Things loaded from outside the picture.
        open + "<image xlink:href=\"https://tracker.example/p.png\"/>" + close,
        open + "<image href=\"photo.jpg\"/>" + close,
        open + "<image href=\"file:///home/user/.ssh/id_rsa\"/>" + close,
        open + "<use href=\"other.svg#shape\"/>" + close,
        open + "<foreignObject><img xmlns=\"http://www.w3.org/1999/xhtml\" src=\"https://x.example/a.png\"/>"
               "</foreignObject>" + close,
        open + "<style>@import url(https://fonts.example/a.css);</style>" + close,
        open + "<style>rect { fill: url( \"https://x.example/p.svg#g\" ); }</style>" + close,
        open + "<rect style=\"fill:url(https://x.example/p.svg#g)\"/>" + close,
        open + "<rect fill=\"url(other.svg#g)\"/>" + close,
        open + "<style>rect { fill: \\75 rl(https://x.example/p.svg#g); }</style>" + close,
        open + "<rect style=\"background:\\75rl(x)\"/>" + close,
        open + "<animate attributeName=\"href\" to=\"https://x.example/p.png\"/>" + close,
        open + "<set attributeName=\"xlink:href\" to=\"#g\"/>" + close,
        "<?xml-stylesheet href=\"https://x.example/s.css\" type=\"text/css\"?>" + open + close,
        // Entities from outside, or holding markup.
        "<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + open + "<text>&e;</text>" + close,
        "<!DOCTYPE svg [<!ENTITY s \"<script>x()</script>\">]>" + open + "&s;" + close,
        "<!DOCTYPE svg [<!ENTITY u \"https://x.example/\">]>" + open + "<image href=\"&u;p.png\"/>" + close,
        "<!DOCTYPE svg [<!ENTITY pic SYSTEM \"p.png\" NDATA png><!NOTATION png SYSTEM \"image/png\">]>" + open + close,
        // A document type kept elsewhere, which a reader may fetch.
        "<?xml version=\"1.0\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" + open + close,
        "<!DOCTYPE svg SYSTEM \"https://x.example/svg.dtd\">" + open + close,
        "<!DOCTYPE svg SYSTEM \"svg.dtd\" [<!ENTITY c \"red\">]>" + open + close,
        // Entities that would have to be expanded to be judged: in an
        // attribute or a style, holding a reference, or parameter entities,
        // which the parser expands inside the document type.
        "<!DOCTYPE svg [<!ENTITY c \"red\">]>" + open + "<rect fill=\"&c;\"/>" + close,
        "<!DOCTYPE svg [<!ENTITY c \"red\">]>" + open + "<style>rect { fill: &c; }</style>" + close,
        "<!DOCTYPE svg [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]>" + open + "<text>&b;</text>" + close,
        "<!DOCTYPE svg [<!ENTITY % p \"<!ENTITY c 'red'>\">%p;]>" + open + close,
        "<!DOCTYPE svg [<!ENTITY % t \"text\">]>" + open + close,
        "<!DOCTYPE svg [<!ENTITY % e SYSTEM \"https://x.example/e.ent\">%e;]>" + open + close,
        // Attributes the document type gives elements by default: the walk
        // sees the elements as written, a reader that applies the defaults
        // would see a handler or an address from outside.
        "<!DOCTYPE svg [<!ATTLIST svg onload CDATA \"alert(1)\">]>" + open + close,
        "<!DOCTYPE svg [<!ATTLIST image href CDATA #FIXED \"https://x.example/p.png\">]>" + open +
            "<image/>" + close,
        "",
    };
    for (const std::string &svg : refused) {
        EXPECT_FALSE(tzr_svg_stands_alone(svg.data(), svg.size())) << svg;
        for (uint16_t format : kPackages)
            EXPECT_EQ(type_in(svg, format), nullptr) << svg;
    }
    EXPECT_FALSE(tzr_svg_stands_alone(nullptr, 10));

    // Any bytes give an answer: nesting deeper than the parser takes, and a
    // picture cut short.
    std::string deep = open;
    for (int i = 0; i < 5000; i++)
        deep += "<g>";
    for (int i = 0; i < 5000; i++)
        deep += "</g>";
    deep += close;
    EXPECT_FALSE(tzr_svg_stands_alone(deep.data(), deep.size()));
    for (size_t cut = 0; cut < pictures::kSvg.rfind('>'); cut += 7)
        EXPECT_FALSE(tzr_svg_stands_alone(pictures::kSvg.data(), cut)) << cut;
}

TEST(PackagePictures, AStyleSheetIsStyleSheetTextNamedAsOne) {
    const std::string css = "body { color: #333; }\n\tp { margin: 0 }\r\n\f";
    EXPECT_TRUE(tzr_style_sheet_allowed(css.data(), css.size(), "styles/book.CSS", nullptr, false));
    EXPECT_TRUE(tzr_style_sheet_allowed(css.data(), css.size(), "https://x.example/s", "text/css", true));
    EXPECT_TRUE(tzr_style_sheet_allowed(css.data(), css.size(), "https://x.example/s",
                                        "TEXT/CSS; charset=utf-8", true));
    // Named otherwise.
    EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), "notes.txt", nullptr, false));
    EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), "/home/user/.ssh/id_rsa", nullptr, false));
    EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), ".css", nullptr, false));
    EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), nullptr, nullptr, false));
    for (const char *type : {"text/html", "text/csv", "text/cssx", "", "application/octet-stream"})
        EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), "https://x.example/s.css", type, true))
            << type;
    EXPECT_FALSE(tzr_style_sheet_allowed(css.data(), css.size(), "https://x.example/s.css", nullptr, true));
    // Not text.
    const std::string binary[] = {std::string("body {}\0", 8), "body { x: \xC0\xAF }", "a\x1b[0m",
                                  pictures::kPng};
    for (const std::string &bytes : binary)
        EXPECT_FALSE(tzr_style_sheet_allowed(bytes.data(), bytes.size(), "s.css", nullptr, false)) << bytes;
    EXPECT_FALSE(tzr_style_sheet_allowed(nullptr, 0, "s.css", nullptr, false));
}

// A document's folder with the files it names, and a folder beside it with
// what it must not reach.
struct Folders {
    fs::path root = temp_folder("package-pictures");
    fs::path doc = root / "doc";
    fs::path outside = root / "outside";
    Folders() {
        fs::create_directories(doc / "pictures");
        fs::create_directories(outside);
    }
    ~Folders() { fs::remove_all(root); }
};

// Every archive entry that holds `bytes` exactly.
std::vector<std::string> entries_holding(const ZipEntries &z, const std::string &bytes) {
    std::vector<std::string> names;
    for (const auto &[name, content] : z.bytes)
        if (content == bytes)
            names.push_back(name);
    return names;
}

bool any_entry_contains(const ZipEntries &z, const std::string &text) {
    for (const auto &[name, content] : z.bytes)
        if (content.find(text) != std::string::npos)
            return true;
    return false;
}

// Entities that would make a picture's text thousands of times its size
// are never expanded: not by the parser, not by the judging, and the picture
// is left out, so that no reader of the package expands them either.
TEST(PackagePictures, SvgEntityBombsAreLeftOutUnexpanded) {
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\">", close = "</svg>";
    const std::string text(100000, 'a');
    std::string uses, parameter_uses;
    for (int i = 0; i < 50000; i++) {
        uses += "&e;";
        parameter_uses += "%p;";
    }
    const std::string declared = "<!DOCTYPE svg [<!ENTITY e \"" + text + "\">]>";
    const std::string bombs[] = {
        // 100 kB used 50,000 times: 5 GB of text from 250 kB.
        declared + open + "<text>" + uses + "</text>" + close,
        declared + open + "<text x=\"" + uses + "\"/>" + close,
        declared + open + "<style>" + uses + "</style>" + close,
        // The same with a parameter entity of blanks, inside the document type.
        "<!DOCTYPE svg [<!ENTITY % p \"" + std::string(100000, ' ') + "\">" + parameter_uses + "]>" + open + close,
        // The classic: each entity ten of the one before.
        "<!DOCTYPE svg [<!ENTITY l0 \"lol\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
        "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\"><!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
        "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\"><!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
        "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\"><!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">"
        "<!ENTITY l8 \"&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;&l7;\"><!ENTITY l9 \"&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;\">]>" +
            open + "<text>&l9;</text><rect x=\"&l9;\"/>" + close,
    };
    for (const std::string &svg : bombs) {
        EXPECT_FALSE(tzr_svg_stands_alone(svg.data(), svg.size())) << svg.substr(0, 80);
        for (uint16_t format : kPackages)
            EXPECT_EQ(type_in(svg, format), nullptr) << svg.substr(0, 80);
    }
    // The same entity used as often as the picture's own size allows still
    // stands for text the picture could hold.
    const std::string modest = declared + open + "<text>&e;</text>" + close;
    EXPECT_TRUE(tzr_svg_stands_alone(modest.data(), modest.size()));

    // Named by a document, such a picture is left out like any other that
    // is not one the package can hold.
    Folders f;
    write_file(f.doc / "bomb.svg", bombs[0]);
    write_file(f.doc / "circle.svg", pictures::kSvg);
    for (uint16_t format : kPackages) {
        std::string data;
        std::string errors = stderr_of([&] {
            data = take(tzr_string_convert_to_data("![bomb](bomb.svg) ![circle](circle.svg)\n", 0, format, 0,
                                                   f.doc.c_str()));
        });
        EXPECT_EQ(errors, "Left out 'bomb.svg': not a picture this format can hold\n") << format;
        ZipEntries z = read_zip(data);
        EXPECT_EQ(entries_holding(z, pictures::kSvg).size(), 1u) << format;
        EXPECT_FALSE(any_entry_contains(z, text)) << format;
    }
}

TEST(PackagePictures, ExportsPackOnlyPicturesAndNameWhatTheyLeftOut) {
    Folders f;
    write_file(f.doc / "pictures" / "dot.png", pictures::kPng);
    write_file(f.doc / "pictures" / "photo.png", pictures::kJpeg);  // a JPEG by another name
    write_file(f.doc / "anim.gif", pictures::kGif);
    write_file(f.doc / "wide.webp", pictures::kWebp);
    write_file(f.doc / "circle.svg", pictures::kSvg);
    write_file(f.outside / "real.bmp", pictures::kBmp);
    const std::string notes = "these are my notes, not a picture\n";
    const std::string secret = "SECRET: the key to the other folder\n";
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    write_file(f.doc / "notes.png", notes);
    write_file(f.outside / "secret.txt", secret);
    write_file(f.outside / "passwd", passwd);
    fs::create_symlink(f.outside / "secret.txt", f.doc / "link.png");
    fs::create_symlink(f.doc / "anim.gif", f.doc / "linked.gif");

    LocalHttpServer server;
    const std::string page = "<!DOCTYPE html><html><body>Sign in to see this picture</body></html>";
    server.route("/page.png", {200, page, "", true, 0, "image/png"});
    server.route("/real.png", {200, pictures::kPng, "", true, 0, "text/html"});
    const std::string page_url = server.url("/page.png"), real_url = server.url("/real.png");

    const std::string passwd_path = (f.outside / "passwd").string();
    const std::string bmp_path = (f.outside / "real.bmp").string();
    const std::string markdown = "# Pictures\n\n"
                                 "![dot](pictures/dot.png) ![photo](pictures/photo.png) ![anim](anim.gif)\n\n"
                                 "![wide](wide.webp) ![circle](circle.svg) ![bmp](" + bmp_path + ")\n\n"
                                 "![linked](linked.gif) ![real](" + real_url + ")\n\n"
                                 "![notes](notes.png) ![secret](../outside/secret.txt) ![passwd](" +
                                 passwd_path + ")\n\n![link](link.png) ![page](" + page_url + ")\n";
    const std::vector<std::string> non_pictures = {"notes.png", "../outside/secret.txt", passwd_path, "link.png",
                                                   page_url};

    struct Expected {
        uint16_t format;
        std::vector<std::string> left_out;  // beyond the non-pictures
        size_t pictures;                    // entries holding a picture
    };
    const Expected formats[] = {
        {TZR_FORMAT_EPUB, {"wide.webp", bmp_path}, 6},
        {TZR_FORMAT_ODT, {}, 8},
        {TZR_FORMAT_TEXTBUNDLE_COMPRESSED, {}, 8},
    };
    for (const Expected &x : formats) {
        std::string data;
        std::string errors = stderr_of([&] {
            data = take(tzr_string_convert_to_data(markdown.c_str(), 0, x.format, 0, f.doc.c_str()));
        });
        ZipEntries z = read_zip(data);
        ASSERT_FALSE(z.names.empty()) << x.format;

        // None of what is not a picture is in the package, under any name.
        for (const std::string &text : {notes, secret, passwd, page})
            EXPECT_FALSE(any_entry_contains(z, text)) << x.format << ": " << text;
        // Every real picture is, by relative and absolute path, behind a
        // link, and downloaded (whatever the reply calls it).
        size_t stored = 0;
        for (const std::string *bytes : {&pictures::kPng, &pictures::kJpeg, &pictures::kGif, &pictures::kWebp,
                                         &pictures::kSvg, &pictures::kBmp})
            stored += entries_holding(z, *bytes).size();
        EXPECT_EQ(stored, x.pictures) << x.format;
        EXPECT_EQ(entries_holding(z, pictures::kPng).size(), 2u) << x.format;  // the file and the download
        EXPECT_EQ(entries_holding(z, pictures::kJpeg).size(), 1u) << x.format;

        // One line for each one left out, and nothing else.
        std::vector<std::string> left_out = non_pictures;
        left_out.insert(left_out.end(), x.left_out.begin(), x.left_out.end());
        for (const std::string &address : left_out)
            EXPECT_EQ(count_of(errors, "Left out '" + address + "': not a picture this format can hold\n"), 1u)
                << x.format << ": " << address << "\n" << errors;
        EXPECT_EQ(count_of(errors, "\n"), left_out.size()) << x.format << "\n" << errors;

        // Their references stay as a picture's that cannot be had.
        const std::string kept = x.format == TZR_FORMAT_EPUB  ? "<a href=\"%\">"
                                 : x.format == TZR_FORMAT_ODT ? "<text:a xlink:type=\"simple\" xlink:href=\"%\">"
                                                              : "](%)";
        const std::string &text = z.bytes[x.format == TZR_FORMAT_EPUB  ? "OEBPS/main.xhtml"
                                          : x.format == TZR_FORMAT_ODT ? "content.xml"
                                                                       : "text.markdown"];
        for (const std::string &address : left_out) {
            std::string reference = kept;
            reference.replace(reference.find('%'), 1, address);
            EXPECT_NE(text.find(reference), std::string::npos) << x.format << ": " << reference << "\n" << text;
        }
    }
}

// The bytes this thread has read so far, as the system counts them; nothing
// where it does not.
std::optional<uint64_t> bytes_read_here() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return std::nullopt;
}

// `start`, then a hole up to `size` bytes: a file of any size at no cost.
void write_sparse(const fs::path &path, const std::string &start, off_t size) {
    write_file(path, start);
    ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

// A file named as a picture is read only as far as judging it needs: one
// larger than a download may be is not read at all (and its reason is
// given), one whose start is no picture's is read no further, and what is
// no regular file is not opened, so that nothing waits on it.
TEST(PackagePictures, FilesAreReadOnlyAsFarAsJudgingNeeds) {
    Folders f;
    write_file(f.doc / "dot.png", pictures::kPng);
    write_sparse(f.doc / "huge.png", pictures::kPng, off_t(2) << 30);
    write_sparse(f.doc / "notes.png", "these are my notes, not a picture\n", off_t(48) << 20);
    // Starts that are long before a picture shows: blanks, byte-order marks.
    const std::string drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\" height=\"1\"/></svg>";
    write_file(f.doc / "padded.svg", std::string(10000, '\n') + drawing);
    write_file(f.doc / "marked.svg", "\xEF\xBB\xBF\xEF\xBB\xBF" + drawing);
    ASSERT_EQ(mkfifo((f.doc / "pipe.png").c_str(), 0600), 0);
    fs::create_directories(f.doc / "folder.png");
    const std::string markdown = "![dot](dot.png) ![huge](huge.png) ![notes](notes.png) ![padded](padded.svg) "
                                 "![marked](marked.svg) ![pipe](pipe.png) ![folder](folder.png) ![zero](/dev/zero)\n";

    using Seen = std::vector<std::pair<std::string, uint16_t>>;
    const Seen expected = {{"huge.png", TZR_LEFT_OUT_TOO_LARGE},
                           {"notes.png", TZR_LEFT_OUT_NOT_HELD},
                           {"pipe.png", TZR_LEFT_OUT_UNAVAILABLE},
                           {"folder.png", TZR_LEFT_OUT_UNAVAILABLE},
                           {"/dev/zero", TZR_LEFT_OUT_UNAVAILABLE}};
    for (uint16_t format : kPackages) {
        tzr_asset_report *report = tzr_asset_report_create();
        tzr_engine *e = tzr_engine_create_with_string(markdown.c_str(), 0);
        std::string data;
        std::optional<uint64_t> before, after;
        std::string errors = stderr_of([&] {
            before = bytes_read_here();
            data = take(tzr_engine_convert_to_data_reporting(e, format, f.doc.c_str(), report));
            after = bytes_read_here();
        });
        tzr_engine_free(e, true);
        Seen seen;
        for (size_t i = 0; i < tzr_asset_report_count(report); i++)
            seen.emplace_back(tzr_asset_report_address(report, i), tzr_asset_report_reason(report, i));
        tzr_asset_report_free(report);

        EXPECT_EQ(seen, expected) << format;
        EXPECT_EQ(errors, "Left out 'huge.png': larger than 64 MiB\n"
                          "Left out 'notes.png': not a picture this format can hold\n"
                          "Unable to store 'pipe.png' in EPUB\n"
                          "Unable to store 'folder.png' in EPUB\n"
                          "Unable to store '/dev/zero' in EPUB\n")
            << format;
        ZipEntries z = read_zip(data);
        EXPECT_EQ(entries_holding(z, pictures::kPng).size(), 1u) << format;
        EXPECT_EQ(entries_holding(z, std::string(10000, '\n') + drawing).size(), 1u) << format;
        EXPECT_EQ(entries_holding(z, drawing).size(), 1u) << format;  // without its marks
        // Of 2 GB and 48 MB, a few pages.
        if (before && after) {
            ASSERT_LT(*after - *before, uint64_t(1) << 20) << format;
        }
    }
}

// The media types a package declares follow the bytes, not the names.
TEST(PackagePictures, DeclaredMediaTypesFollowTheBytes) {
    Folders f;
    write_file(f.doc / "photo.png", pictures::kJpeg);
    write_file(f.doc / "drawing.jpg", pictures::kSvg);
    write_file(f.doc / "still.webp", pictures::kGif);
    const std::string markdown = "![a](photo.png) ![b](drawing.jpg) ![c](still.webp)\n";

    ZipEntries book = read_zip(take(tzr_string_convert_to_data(markdown.c_str(), 0, TZR_FORMAT_EPUB, 0,
                                                               f.doc.c_str())));
    const std::string &opf = book.bytes["OEBPS/main.opf"];
    std::map<std::string, std::string> book_types;
    for (const auto &[name, bytes] : book.bytes) {
        if (name.rfind("OEBPS/assets/", 0) != 0)
            continue;
        std::string item = "href=\"" + name.substr(6) + "\" media-type=\"";
        size_t at = opf.find(item);
        ASSERT_NE(at, std::string::npos) << name << "\n" << opf;
        at += item.size();
        book_types[bytes] = opf.substr(at, opf.find('"', at) - at) + " " + fs::path(name).extension().string();
    }
    EXPECT_EQ(book_types[pictures::kJpeg], "image/jpeg .jpg");
    EXPECT_EQ(book_types[pictures::kSvg], "image/svg+xml .svg");
    EXPECT_EQ(book_types[pictures::kGif], "image/gif .gif");

    ZipEntries odt = read_zip(take(tzr_string_convert_to_data(markdown.c_str(), 0, TZR_FORMAT_ODT, 0,
                                                              f.doc.c_str())));
    const std::string &manifest = odt.bytes["META-INF/manifest.xml"];
    std::map<std::string, std::string> odt_types;
    for (const auto &[name, bytes] : odt.bytes) {
        if (name.rfind("Pictures/", 0) != 0 || name == "Pictures/")
            continue;
        std::string entry = "full-path=\"" + name + "\" manifest:media-type=\"";
        size_t at = manifest.find(entry);
        ASSERT_NE(at, std::string::npos) << name << "\n" << manifest;
        at += entry.size();
        odt_types[bytes] = manifest.substr(at, manifest.find('"', at) - at);
    }
    EXPECT_EQ(odt_types[pictures::kJpeg], "image/jpeg");
    EXPECT_EQ(odt_types[pictures::kSvg], "image/svg+xml");
    EXPECT_EQ(odt_types[pictures::kGif], "image/gif");
}

// The style sheet of "css" goes into a book or bundle only as style-sheet
// text named as one: a file ending in ".css", a download served as text/css.
TEST(PackagePictures, AStyleSheetOnlyAsStyleSheetText) {
    Folders f;
    const std::string style = "body { color: #222; }\n";
    write_file(f.doc / "book.css", style);
    write_file(f.doc / "notes.txt", "my notes, not style\n");
    write_file(f.doc / "binary.css", std::string("body {}\0\x01\x02", 10));
    LocalHttpServer server;
    server.route("/style", {200, style, "", true, 0, "text/css; charset=utf-8"});
    server.route("/page.css", {200, "<html>Not found</html>", "", true, 0, "text/html"});

    struct Case {
        std::string address;
        bool packed;
    };
    const Case cases[] = {
        {"book.css", true},
        {server.url("/style"), true},
        {"notes.txt", false},
        {"binary.css", false},
        {server.url("/page.css"), false},
    };
    for (uint16_t format : {TZR_FORMAT_EPUB, TZR_FORMAT_TEXTBUNDLE_COMPRESSED}) {
        for (const Case &c : cases) {
            const std::string markdown = "css: " + c.address + "\n\n# Styled\n";
            std::string data;
            std::string errors = stderr_of([&] {
                data = take(tzr_string_convert_to_data(markdown.c_str(), 0, format, 0, f.doc.c_str()));
            });
            ZipEntries z = read_zip(data);
            const std::string html = format == TZR_FORMAT_EPUB ? z.bytes["OEBPS/main.xhtml"] : z.bytes["text.html"];
            if (c.packed) {
                EXPECT_EQ(entries_holding(z, style).size(), 1u) << format << " " << c.address;
                EXPECT_EQ(errors, "") << format << " " << c.address;
                if (format == TZR_FORMAT_EPUB) {
                    EXPECT_NE(z.bytes["OEBPS/main.opf"].find("media-type=\"text/css\""), std::string::npos);
                }
            } else {
                EXPECT_EQ(z.names.size(), format == TZR_FORMAT_EPUB ? 7u : 4u) << format << " " << c.address;
                EXPECT_EQ(errors, "Left out '" + c.address + "': not a style sheet\n") << format;
                EXPECT_EQ(html.find("assets/"), std::string::npos) << html;
            }
        }
    }
}

TEST(AssetReport, ListsWhatAPackageLeftOutAndWhy) {
    Folders f;
    write_file(f.doc / "dot.png", pictures::kPng);
    write_file(f.doc / "notes.png", "notes\n");
    const std::string markdown = "css: notes.png\n\n![a](notes.png) ![b](dot.png) ![c](absent.png) "
                                 "![d](" + (f.outside / "none.gif").string() + ")\n";
    tzr_asset_report *report = tzr_asset_report_create();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(tzr_asset_report_count(report), 0u);

    auto convert = [&](uint16_t format, const char *folder) {
        DString *source = d_string_new(markdown.c_str());
        tzr_engine *e = tzr_engine_create_with_d_string(source, 0);
        std::string data;
        stderr_of([&] { data = take(tzr_engine_convert_to_data_reporting(e, format, folder, report)); });
        EXPECT_EQ(e->asset_report, nullptr);  // borrowed for the conversion only
        tzr_engine_free(e, true);
        return data;
    };
    using Seen = std::vector<std::pair<std::string, uint16_t>>;
    auto seen = [&] {
        Seen list;
        for (size_t i = 0; i < tzr_asset_report_count(report); i++)
            list.emplace_back(tzr_asset_report_address(report, i), tzr_asset_report_reason(report, i));
        return list;
    };
    const std::string none = (f.outside / "none.gif").string();
    for (uint16_t format : {TZR_FORMAT_EPUB, TZR_FORMAT_TEXTBUNDLE_COMPRESSED}) {
        EXPECT_FALSE(convert(format, f.doc.c_str()).empty());
        EXPECT_EQ(seen(), (Seen{{"notes.png", TZR_LEFT_OUT_NOT_HELD},
                                {"absent.png", TZR_LEFT_OUT_UNAVAILABLE},
                                {none, TZR_LEFT_OUT_UNAVAILABLE}}))
            << format;
    }
    // ODT has no style sheet: the same file is left out as a picture.
    EXPECT_FALSE(convert(TZR_FORMAT_ODT, f.doc.c_str()).empty());
    EXPECT_EQ(seen(), (Seen{{"notes.png", TZR_LEFT_OUT_NOT_HELD},
                            {"absent.png", TZR_LEFT_OUT_UNAVAILABLE},
                            {none, TZR_LEFT_OUT_UNAVAILABLE}}));
    // Without a folder nothing local can be had.
    convert(TZR_FORMAT_ODT, nullptr);
    EXPECT_EQ(tzr_asset_report_count(report), 4u);
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(tzr_asset_report_reason(report, i), TZR_LEFT_OUT_UNAVAILABLE);
    // A conversion that packs nothing leaves the report empty.
    EXPECT_FALSE(convert(TZR_FORMAT_HTML, f.doc.c_str()).empty());
    EXPECT_EQ(tzr_asset_report_count(report), 0u);

    // Past the end and NULL.
    EXPECT_EQ(tzr_asset_report_address(report, 0), nullptr);
    EXPECT_EQ(tzr_asset_report_reason(report, 0), 0);
    EXPECT_EQ(tzr_asset_report_count(nullptr), 0u);
    EXPECT_EQ(tzr_asset_report_address(nullptr, 0), nullptr);
    EXPECT_EQ(tzr_asset_report_reason(nullptr, 0), 0);
    EXPECT_EQ(tzr_engine_convert_to_data_reporting(nullptr, TZR_FORMAT_EPUB, nullptr, report), nullptr);
    tzr_engine *e = tzr_engine_create_with_string("![a](notes.png)\n", 0);
    DString *data = nullptr;
    stderr_of([&] { data = tzr_engine_convert_to_data_reporting(e, TZR_FORMAT_EPUB, f.doc.c_str(), nullptr); });
    EXPECT_NE(data, nullptr);
    d_string_free(data, true);
    tzr_engine_free(e, true);
    tzr_asset_report_free(report);
    tzr_asset_report_free(nullptr);
}

}  // namespace
