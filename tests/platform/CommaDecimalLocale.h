// Puts the process in a locale that writes 1.5 as "1,5", for tests that show
// conversions keep to the C locale whatever the caller's locale is. An
// installed de_DE.UTF-8 serves; without one, de_DE is built with localedef
// into a temporary directory that LOCPATH points to. Everything is put back
// when the object goes.
#ifndef TESTS_PLATFORM_COMMADECIMALLOCALE_H_
#define TESTS_PLATFORM_COMMADECIMALLOCALE_H_

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

class CommaDecimalLocale {
  public:
    CommaDecimalLocale() : m_previous(std::setlocale(LC_ALL, nullptr)) {
        const char* locpath = std::getenv("LOCPATH");
        if (locpath != nullptr) m_previousLocpath = locpath;
        if (Use("de_DE.UTF-8") || (Build() && Use(kBuiltName))) return;
        m_unavailable =
            "no comma-decimal locale: de_DE.UTF-8 is not installed and localedef cannot build "
            "de_DE (it needs the sources of the locales package under /usr/share/i18n)";
    }
    ~CommaDecimalLocale() {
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
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // Why no such locale could be set; empty when the process runs in one.
    const std::string& Unavailable() const { return m_unavailable; }

  private:
    // An 8-bit charset builds in a fraction of the time UTF-8 takes.
    static constexpr char kBuiltName[] = "de_DE.ISO-8859-1";

    bool Build() {
        std::string pattern = (std::filesystem::temp_directory_path() / "locale-XXXXXX").string();
        if (mkdtemp(&pattern[0]) == nullptr) return false;
        m_dir = pattern;
        const std::string command = "localedef -i de_DE -f ISO-8859-1 '" +
                                    (m_dir / kBuiltName).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
        return setenv("LOCPATH", m_dir.c_str(), 1) == 0;
    }

    // True when `name` is set and really writes a comma before the fraction.
    bool Use(const char* name) {
        if (std::setlocale(LC_ALL, name) == nullptr) return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        if (std::strcmp(text, "1,5") == 0) return true;
        std::setlocale(LC_ALL, m_previous.c_str());
        return false;
    }

    const std::string m_previous;
    std::optional<std::string> m_previousLocpath;
    std::filesystem::path m_dir;
    std::string m_unavailable;
};

#endif  // TESTS_PLATFORM_COMMADECIMALLOCALE_H_
