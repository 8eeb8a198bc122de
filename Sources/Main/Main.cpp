// The program entry: the logo, "--version", then the application's start-up, run loop and shutdown.

#include "Vorn/MainApplication.h"
#include "Vorn/ProgramBanner.h"
#include "Main/GameEventHandler.h"

int main(int argc, char** argv)
{
	// The logo comes first on every start on a colour terminal, before any argument is looked at.
	const bool hasColors = Vorn::ProgramBanner::WriteLogoToTerminal();
	if (Vorn::ProgramBanner::HasVersionArgument(argc, argv)) {
		Vorn::ProgramBanner::WriteVersion(hasColors);
		return 0;
	}

	Vorn::MainApplication& application = Vorn::GetMainApplication();
	application.Init(&GameEventHandler::Create, argc, argv);
	return application.Run();
}
