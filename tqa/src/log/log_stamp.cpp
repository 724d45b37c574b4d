/*
 * Formats the current time as the bracketed stamp opening log lines.
 */
#include "tqa/datetime.h"
#include "tqa/log.h"

namespace tqa {

std::string CLog::TimeStamp() { return CDateTime::Now().Format("[%m-%D-%Y %H:%M:%S.%T%U]: "); }

}  // namespace tqa
