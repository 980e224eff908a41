// Puts the process in a Turkish locale, for tests that show the library keeps
// to the C locale whatever the caller's locale is. Turkish differs from it in
// both ways that matter: 1.5 is written "1,5", and 'i' upper-cases to a letter
// that is not 'I' (and 'I' lower-cases to one that is not 'i'). An installed
// tr_TR.UTF-8 serves; without one, tr_TR is built with localedef into a
// temporary directory that LOCPATH points to. Everything is put back when the
// object goes.
#ifndef TESTS_PLATFORM_TURKISHLOCALE_H_
#define TESTS_PLATFORM_TURKISHLOCALE_H_

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

class TurkishLocale {
  public:
    TurkishLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) {
        const char* locpath = std::getenv("LOCPATH");
        if (locpath != nullptr) m_previousLocpath = locpath;
        if (Use("tr_TR.UTF-8") || (Build() && Use(kBuiltName))) return;
        m_unavailable =
            "no Turkish locale: tr_TR.UTF-8 is not installed and localedef cannot build tr_TR "
            "(it needs the sources of the locales package under /usr/share/i18n)";
    }
    ~TurkishLocale() {
        std::setlocale(LC_ALL, m_previous.c_str());
        if (m_previousLocpath) {
            setenv("LOCPATH", m_previousLocpath->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;

    // Why no such locale could be set; empty when the process runs in one.
    const std::string& Unavailable() const { return m_unavailable; }

  private:
    // An 8-bit charset builds in a fraction of the time UTF-8 takes.
    static constexpr char kBuiltName[] = "tr_TR.ISO-8859-9";

    bool Build() {
        std::string pattern = (std::filesystem::temp_directory_path() / "locale-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return false;
        m_dir = pattern;
        const std::string command = "localedef -i tr_TR -f ISO-8859-9 '" +
                                    (m_dir / kBuiltName).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
        return setenv("LOCPATH", m_dir.c_str(), 1) == 0;
    }

    // True when `name` is set and really differs from the C locale.
    bool Use(const char* name) {
        if (std::setlocale(LC_ALL, name) == nullptr) return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (std::strcmp(text, "1,5") == 0 && std::toupper('i') != 'I') return true;
        std::setlocale(LC_ALL, m_previous.c_str());
        return false;
    }

    const std::string m_previous;
    std::optional<std::string> m_previousLocpath;
    std::filesystem::path m_dir;
    std::string m_unavailable;
};

#endif  // TESTS_PLATFORM_TURKISHLOCALE_H_
