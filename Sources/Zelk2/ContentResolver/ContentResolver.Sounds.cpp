/*
 * Loads sounds and fonts on demand and releases cached content that is no longer used. Metadata
 * and sounds are released by mark and sweep: MarkCachedContentUnreferenced clears the flags, the
 * requests that follow set them again, and ReleaseUnreferencedContent erases what stayed unmarked.
 * Requests for content still needed must therefore come between those two calls.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Audio/AudioBuffer.h"
#include "Zelk2/UI/Font.h"

using namespace Haxel::Containers;
using Zelk2::Resources::CachedSoundBuffer;

namespace Zelk2
{
	// Returns true when at least one path gave a buffer; paths that fail are skipped. The entry
	// only borrows its buffers, which the sound cache owns.
	bool ContentResolver::RequestSound(Resources::SoundEntry& entry)
	{
		// A failure is remembered in the entry, so the files are not tried again through it.
		if (entry.LoadFailed) {
			return false;
		}
		// LoadFailed stays unset here, because nothing was attempted.
		if (entry.Paths.empty() || _isHeadless) {
			return false;
		}
		for (const String& path : entry.Paths) {
			auto found = _cachedSounds.find(path);
			if (found != _cachedSounds.end()) {
				found->second->Flags |= Resources::ContentFlags::Referenced;
				entry.Buffers.push_back(found->second.get());
				continue;
			}
			std::unique_ptr<Haxel::IO::Stream> stream = OpenContentFile(GetAnimationPath(path), 8192);
			if (stream == nullptr || !stream->IsValid()) {
				continue;
			}
			auto buffer = std::make_unique<Vorn::AudioBuffer>(std::move(stream), path);
			// A buffer without samples said why; nothing is cached, so a later request tries again.
			if (buffer->numSamples() <= 0) {
				continue;
			}
			auto cached = std::make_unique<CachedSoundBuffer>();
			cached->Buffer = std::move(buffer);
			cached->Flags = Resources::ContentFlags::Referenced;
			CachedSoundBuffer* pointer = cached.get();
			_cachedSounds.tryEmplace(path, std::move(cached));
			entry.Buffers.push_back(pointer);
		}
		if (entry.Buffers.empty()) {
			entry.LoadFailed = true;
			return false;
		}
		return true;
	}

	std::size_t ContentResolver::GetCachedSoundCount() const noexcept
	{
		return _cachedSounds.size();
	}

	std::size_t ContentResolver::GetCachedMetadataCount() const noexcept
	{
		return _cachedMetadata.size();
	}

	UI::Font* ContentResolver::RequestFont(std::int32_t fontIndex)
	{
		// An index other than 1 selects the small font, so the slot is always 0 or 1.
		const std::int32_t slot = (fontIndex == 1 ? 1 : 0);
		if (_fonts[slot] == nullptr) {
			const String path = Haxel::IO::FileSystem::CombinePath({"Animations", "UI", slot == 1 ? "font_medium.font" : "font_small.font"});
			std::unique_ptr<Haxel::IO::Stream> stream = OpenContentFile(path, 8192);
			// The font reports what it could not read.
			_fonts[slot] = std::make_unique<UI::Font>(stream, path, GetPalettes());
		}
		return _fonts[slot].get();
	}

	// Pointers handed out by RequestFont dangle after this call and must be requested again.
	void ContentResolver::DisposeTransientCaches()
	{
		// The fonts were coloured with the base palette: the next request builds them again.
		for (std::unique_ptr<UI::Font>& font : _fonts) {
			font.reset();
		}
	}

	void ContentResolver::MarkCachedContentUnreferenced() noexcept
	{
		for (auto& entry : _cachedMetadata) {
			entry.second->Flags &= ~Resources::ContentFlags::Referenced;
		}
		for (auto& entry : _cachedSounds) {
			entry.second->Flags &= ~Resources::ContentFlags::Referenced;
		}
	}

	void ContentResolver::ReleaseUnreferencedContent()
	{
		// Metadata first: it points into the sound cache.
		for (auto it = _cachedMetadata.begin(); it != _cachedMetadata.end();) {
			// The iterator moves on before the erase, which invalidates the erased position.
			auto current = it++;
			if ((current->second->Flags & Resources::ContentFlags::Referenced) == 0) {
				_cachedMetadata.erase(current);
			}
		}
		for (auto it = _cachedSounds.begin(); it != _cachedSounds.end();) {
			auto current = it++;
			if ((current->second->Flags & Resources::ContentFlags::Referenced) == 0) {
				_cachedSounds.erase(current);
			}
		}
	}
}
