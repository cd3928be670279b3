// Standard input and output carry bytes unchanged: a system that
// translates line ends on them (Windows) is told not to. A reader that
// goes away (pxfetch URL | head -c 10) makes a write fail, which pxfetch
// reports as a write error, rather than ending it with SIGPIPE.
#pragma once

void UseBinaryStandardStreams();
