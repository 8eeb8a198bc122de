#include "Zelk2/Resources/Metadata.h"

namespace Zelk2::Resources
{
	void Metadata::MarkReferenced()
	{
		Flags |= ContentFlags::Referenced;
		for (AnimationEntry& animation : Animations) {
			if (animation.Graphics != nullptr) {
				animation.Graphics->SetFlag(GenericGraphicResourceFlags::Referenced);
			}
		}
		for (auto& sound : Sounds) {
			for (CachedSoundBuffer* buffer : sound.second.Buffers) {
				buffer->Flags |= ContentFlags::Referenced;
			}
		}
	}
}
