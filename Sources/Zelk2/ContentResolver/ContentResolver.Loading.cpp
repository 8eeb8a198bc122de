#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

using Zelk2::Resources::GenericGraphicResourceFlags;

namespace Zelk2
{
	void ContentResolver::BeginLoading()
	{
		_isLoading = true;
		// Loading stalls the frame: sound would stutter, so it pauses until the scope ends.
		Vorn::ServiceLocator::Get().GetAudioDevice().beginHold();
		MarkCachedContentUnreferenced();
		// What a level found missing is looked for again, and warned of again, by the next one.
		_missingGraphics.clear();
		for (auto& entry : _cachedMetadata) {
			entry.second->ForgetMissingGraphics();
		}
		for (auto& entry : _cachedGraphics) {
			entry.second->SetFlag(GenericGraphicResourceFlags::Referenced, false);
		}
	}

	void ContentResolver::EndLoading()
	{
		// Metadata and sounds go first: a metadata record points at the graphics it uses.
		ReleaseUnreferencedContent();
		for (auto it = _cachedGraphics.begin(); it != _cachedGraphics.end();) {
			auto current = it++;
			if (!current->second->HasFlag(GenericGraphicResourceFlags::Referenced)) {
				// The resource takes its texture, mask and frame table with it.
				_cachedGraphics.erase(current);
			}
		}
		_isLoading = false;
		Vorn::ServiceLocator::Get().GetAudioDevice().endHold();
	}

	void ContentResolver::ReleaseCachedResources()
	{
		// Everything here may hold device objects, which must go while the device still exists.
		MarkCachedContentUnreferenced();
		ReleaseUnreferencedContent();
		_cachedGraphics.clear();
		DisposeTransientCaches();
		_precompiledShaders.Release();
	}
}
