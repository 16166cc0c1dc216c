// The two screens of questions that fill the application record.
#pragma once

namespace app {

void RunQuestionnaire();

}  // namespace app
