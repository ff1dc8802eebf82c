// Log capture through libsundry's file output.
#include "testing/LogCapture.h"

#include <phone/sundry.h>

#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace phone_test {

// Captures what this process logs to a file under the run root, by remembering positions in that
// file. m_start stays at the size found here, so all() returns everything logged since
// construction; m_seen moves on with each take(), which returns only what is new since the last
// one.
LogCapture::LogCapture(const std::string &name) : m_name(name)
{
    RunRoot::shared();
    logSetOutput(1, name.c_str());
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    m_start = m_seen = readFile(file()).size();
}

std::string LogCapture::file() const
{
    return rootPath("/var/log/" + m_name);
}

std::string LogCapture::take()
{
    std::string text = readFile(file());
    // A file that has become shorter than the mark gives an empty string instead of an
    // out-of-range substr.
    std::string fresh = text.size() > m_seen ? text.substr(m_seen) : std::string();
    m_seen = text.size();
    return fresh;
}

std::string LogCapture::all() const
{
    std::string text = readFile(file());
    return text.size() > m_start ? text.substr(m_start) : std::string();
}

bool LogCapture::waitFor(const std::string &text, int timeoutMs) const
{
    // The qualified name is needed because the member waitFor hides the free function. It searches
    // all(), so text already taken still counts.
    return phone_test::waitFor([&] { return all().find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace phone_test
