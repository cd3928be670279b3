// Standard input and output carry bytes unchanged: a system that
// translates line ends on them (Windows) is told not to.
#pragma once

void UseBinaryStandardStreams();
