// The sprite sheets of the animation import are not written yet: the import reports its progress
// over the animations it was given and leaves the pak without sheets.

#include "Zelk2/Compatibility/ZT2Anims.h"

#include "Shared/Base/Log.h"

namespace Zelk2::Compatibility
{
	void ZT2Anims::ImportAnimations(Haxel::IO::PakWriter&, ZT2Version, Haxel::Containers::SmallVector<AnimSection, 0>& animations,
		ConversionProgress progress)
	{
		if (animations.empty()) {
			return;
		}
		LOGI("Importing animations...");
		const std::size_t count = animations.size();
		for (std::size_t i = 0; i < count; i++) {
			progress.Report(float(i + 1) / float(count));
		}
	}
}
