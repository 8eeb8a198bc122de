/*
 * Turns a ".res" descriptor into cached Metadata: a bounding box, a list of animations and a table
 * of sounds. RequestMetadata answers from the cache or reads and parses the file, and
 * LoadMetadataDocument then fills the object, loading graphics at once or noting them as deferred,
 * and requesting sounds. An animation can supply the bounding box when the file gives none; for a
 * deferred one PeekFrameBoundingBox finds the size without decoding the sheet. The cache owns each
 * Metadata, and callers get plain pointers into it.
 */
#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/Resources/ImageFile.h"
#include "Zelk2/Resources/JsonDocument.h"

#include <algorithm>

using namespace Haxel::Containers;
using Zelk2::Resources::AnimationEntry;
using Zelk2::Resources::DeferredGraphicsEntry;
using Zelk2::Resources::JsonValue;
using Zelk2::Resources::Metadata;
using Zelk2::Resources::ToInteger;
using Zelk2::Resources::ToNumber;

namespace Zelk2
{
	namespace
	{
		constexpr std::int64_t MinMetadataSize = 4;
		constexpr std::int64_t MaxMetadataSize = 64 * 1024 * 1024;
		constexpr std::size_t MaxDeferredGraphics = 65535;

		/** The members of an object in ascending byte order of their names, as the game's descriptors are read. */
		SmallVector<std::size_t, 0> membersInNameOrder(const JsonValue& object)
		{
			SmallVector<std::size_t, 0> order;
			order.reserve(object.size());
			for (std::size_t i = 0; i < object.size(); i++) {
				order.push_back(i);
			}
			// memcmp compares bytes as unsigned, and on a common prefix the shorter name goes
			// first, so "Run" precedes "RunFast". The stable sort leaves members with equal names
			// in file order.
			std::stable_sort(order.begin(), order.end(), [&object](std::size_t a, std::size_t b) {
				const StringView left = object.GetKey(a);
				const StringView right = object.GetKey(b);
				const int compared = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
				return compared < 0 || (compared == 0 && left.size() < right.size());
			});
			return order;
		}

		/** What a deferred animation's first lookup asks of the resolver, which outlives every metadata it caches. */
		Resources::GenericGraphicResource* requestDeferredGraphics(StringView path, std::uint16_t paletteOffset)
		{
			return ContentResolver::Get().RequestGraphics(path, paletteOffset, true);
		}

		bool isObject(const JsonValue* value)
		{
			return value != nullptr && value->GetType() == JsonValue::Type::Object;
		}

		bool isArray(const JsonValue* value)
		{
			return value != nullptr && value->GetType() == JsonValue::Type::Array;
		}

		/**
			The parser's first complaint as one line: "* Line 3, Column 7\n  Missing ',' or '}'..." becomes
			"Line 3, Column 7: Missing ',' or '}'...", with any byte of the file it quotes written out.
		*/
		String parseErrorLine(StringView error)
		{
			StringView first = error.trimmed();
			// Further complaints begin on lines of their own with "* ".
			const StringView next = first.find("\n* ");
			if (next.data() != nullptr) {
				first = first.prefix(next.data());
			}
			if (first.hasPrefix("* ")) {
				first = first.exceptPrefix(std::size_t(2));
			}
			SmallVector<char, 256> line;
			// A line break is only remembered here and becomes ": " once a character other than a
			// space follows. This drops the indentation of the next line and merges consecutive
			// breaks into one separator.
			bool pendingSeparator = false;
			for (char c : first) {
				if (c == '\n') {
					pendingSeparator = true;
					continue;
				}
				if (pendingSeparator) {
					if (c == ' ') {
						continue;
					}
					line.push_back(':');
					line.push_back(' ');
					pendingSeparator = false;
				}
				line.push_back(c);
			}
			return Haxel::EscapeControlBytes(StringView(line.data(), line.size()));
		}
	}

	// Returns null, and caches nothing, when the file cannot be opened or its size is out of
	// range. A file that opens but does not parse still yields a Metadata object, so a non-null
	// result does not mean that it has content.
	Metadata* ContentResolver::RequestMetadata(StringView path, bool separateInstance)
	{
		// The suffix gives separate instances a cache entry of their own: "Enemy/Bat" is kept
		// under "Enemy/Bat*". All separate requests for one path share that second entry.
		const String key = (separateInstance ? ConcatPathSuffix(path, "*") : String(path));
		auto cached = _cachedMetadata.find(key);
		if (cached != _cachedMetadata.end()) {
			cached->second->MarkReferenced();
			return cached->second.get();
		}

		const String filePath = Haxel::IO::FileSystem::CombinePath("Metadata", ConcatPathSuffix(path, ".res"));
		std::unique_ptr<Haxel::IO::Stream> stream = OpenContentFile(filePath, 8192);
		const bool opened = (stream != nullptr && stream->IsValid());
		// A file that did not open gets size -1, which falls into the range check below and
		// returns without the size message.
		const std::int64_t size = (opened ? stream->GetSize() : -1);
		if (size < MinMetadataSize || size > MaxMetadataSize) {
			if (opened) {
				LOGE("Cannot load metadata \"{}\" with unexpected file size of {} bytes", path, size);
			}
			return nullptr;
		}
		String text(Uninitialized, std::size_t(size));
		// A failed read counts as 0 bytes, and only the bytes that arrived are parsed, so the
		// uninitialized rest of the text is not looked at.
		const std::int64_t read = std::max<std::int64_t>(stream->ReadFully(text.data(), size), 0);
		stream.reset();

		auto metadata = std::make_unique<Metadata>();
		metadata->Path = path;
		metadata->Key = key;
		metadata->Flags = Resources::ContentFlags::Referenced;
		// This zero box remains only when parsing fails; LoadMetadataDocument starts by replacing
		// it with the unset marker.
		metadata->BoundingBox = {0, 0};
		metadata->LoadDeferredGraphics = requestDeferredGraphics;

		Resources::JsonDocument document;
		String error;
		if (document.Parse(StringView(text.data(), std::size_t(read)), &error)) {
			LoadMetadataDocument(*metadata, document.GetRoot());
		} else {
			// The empty metadata stays cached, so the file is reported once; its author learns where it broke.
			LOGE("Cannot load metadata \"{}\": \"{}\" is not valid: {}", path, filePath, parseErrorLine(error));
		}
		// The pointer is taken before ownership moves into the cache. It stays valid until
		// ReleaseUnreferencedContent erases the entry.
		Metadata* result = metadata.get();
		_cachedMetadata.tryEmplace(key, std::move(metadata));
		return result;
	}

	// Expects a freshly created Metadata whose Path is set, since the warnings quote it. An
	// unusable animation or sound is left out and the rest of the file still loads.
	void ContentResolver::LoadMetadataDocument(Metadata& metadata, const JsonValue& root)
	{
		constexpr std::int32_t Unset = Metadata::UnsetBoundingBox;
		// Unset in both fields means that no size is known yet. The first animation with a known
		// frame size then fills the box, and later ones leave it alone.
		metadata.BoundingBox = {Unset, Unset};
		const JsonValue* box = root.Find("BoundingBox");
		std::int64_t width, height;
		if (isArray(box) && ToInteger(box->At(0), width) && ToInteger(box->At(1), height)) {
			metadata.BoundingBox = {std::int32_t(width), std::int32_t(height)};
		}
		bool deferredByDefault = false;
		Resources::ToBool(root.Find("Deferred"), deferredByDefault);

		const JsonValue* animations = root.Find("Animations");
		if (isObject(animations)) {
			metadata.Animations.reserve(animations->size());
			if (deferredByDefault) {
				metadata.DeferredGraphics.reserve(std::min(animations->size(), MaxDeferredGraphics));
			}
			bool warned = false;
			// The name order matters beyond the list itself: it decides which animation is first
			// to fill an unset bounding box.
			for (std::size_t index : membersInNameOrder(*animations)) {
				const JsonValue& animation = *animations->At(index);
				const JsonValue* pathValue = animation.Find("Path");
				if (pathValue == nullptr || pathValue->GetType() != JsonValue::Type::String || pathValue->GetString().empty()) {
					continue;
				}
				const StringView path = pathValue->GetString();
				if (!IsSafeContentName(path)) {
					LOGW("Metadata \"{}\" names the graphics \"{}\", which lies outside the content folders; the animation is skipped", metadata.Path, path);
					continue;
				}
				std::int64_t flags = 0, paletteOffset = 0, frameOffset = 0, frameCount = 0;
				ToInteger(animation.Find("Flags"), flags);
				ToInteger(animation.Find("PaletteOffset"), paletteOffset);
				ToInteger(animation.Find("FrameOffset"), frameOffset);
				const bool hasFrameCount = ToInteger(animation.Find("FrameCount"), frameCount);
				double frameRate = 0.0;
				const bool hasFrameRate = ToNumber(animation.Find("FrameRate"), frameRate);
				// The animation's own "Deferred" member takes precedence over the file-wide
				// default.
				bool deferred = deferredByDefault;
				Resources::ToBool(animation.Find("Deferred"), deferred);

				AnimationEntry entry;
				entry.LoopMode = ((flags & 0x01) != 0 ? 0 : 1);
				entry.PaletteOffset = std::uint16_t(paletteOffset < 0 ? 0 : paletteOffset);
				entry.FrameOffset = std::int32_t(frameOffset);
				// A rate of 10 gives a duration of 0.5, and a rate of zero or below gives -1.
				// Without a rate the 0 is a placeholder, which the branch for loaded graphics
				// replaces with the duration of the graphics.
				entry.FrameDuration = (hasFrameRate ? (frameRate > 0.0 ? float(5.0 / frameRate) : -1.0f) : 0.0f);
				entry.FrameCount = std::int32_t(frameCount);

				// DeferredIndex has 16 bits, so at most 65535 entries are deferred and the highest
				// index is 65534. Animations beyond that limit are loaded immediately instead.
				if (deferred && metadata.DeferredGraphics.size() < MaxDeferredGraphics) {
					DeferredGraphicsEntry& pending = metadata.DeferredGraphics.emplace_back();
					pending.Path = path;
					pending.FrameDuration = entry.FrameDuration;
					pending.FrameCount = entry.FrameCount;
					pending.KeepIndexed = 1;
					// The graphics that would supply missing values are not loaded yet, so the
					// entry records which values the file really gave. A FrameCount of 0 alone
					// could not tell a given zero from a missing member.
					pending.HasFrameRate = (hasFrameRate ? 1 : 0);
					pending.HasFrameCount = (hasFrameCount ? 1 : 0);
					entry.DeferredIndex = std::uint16_t(metadata.DeferredGraphics.size() - 1);
					if (metadata.BoundingBox.X == Unset && metadata.BoundingBox.Y == Unset) {
						// The peek may return Unset again, in which case the next animation gets
						// its turn.
						metadata.BoundingBox = PeekFrameBoundingBox(path);
					}
				} else {
					entry.Graphics = RequestGraphics(path, entry.PaletteOffset, true);
					if (entry.Graphics == nullptr) {
						continue;
					}
					if (!hasFrameRate) {
						entry.FrameDuration = entry.Graphics->AnimDuration;
					}
					if (!hasFrameCount) {
						// Without a count the animation runs from its offset to the last frame: 12
						// frames with an offset of 4 leave 8.
						entry.FrameCount = entry.Graphics->FrameCount - entry.FrameOffset;
					}
					if (metadata.BoundingBox.X == Unset && metadata.BoundingBox.Y == Unset) {
						// The box is slightly smaller than the frame: a frame of 32x32 gives
						// 30x28. PeekFrameBoundingBox must subtract the same amounts, or deferring
						// an animation would change the box.
						metadata.BoundingBox = {entry.Graphics->FrameSize.X - 2, entry.Graphics->FrameSize.Y - 4};
					}
				}

				const JsonValue* states = animation.Find("States");
				if (isArray(states)) {
					// Each listed state gets its own copy of the entry; copies of a deferred
					// animation share one DeferredIndex. Elements that are not integers are passed
					// over.
					for (std::size_t i = 0; i < states->size(); i++) {
						std::int64_t state;
						if (ToInteger(states->At(i), state)) {
							entry.State = std::uint32_t(state);
							metadata.Animations.push_back(entry);
						}
					}
				} else if (animations->size() < 2) {
					entry.State = 0;
					metadata.Animations.push_back(entry);
				} else if (!warned) {
					LOGW("Multiple animations defined but no states specified in file \"{}\"", metadata.Path);
					warned = true;
				}
			}
			// Sorting by state puts the entries of the same state next to each other.
			std::sort(metadata.Animations.begin(), metadata.Animations.end(),
				[](const AnimationEntry& a, const AnimationEntry& b) { return a.State < b.State; });
		}

		const JsonValue* sounds = root.Find("Sounds");
		if (isObject(sounds)) {
			metadata.Sounds.reserve(sounds->size());
			for (std::size_t index : membersInNameOrder(*sounds)) {
				const StringView name = sounds->GetKey(index);
				const JsonValue* paths = sounds->At(index)->Find("Paths");
				if (name.empty() || !isArray(paths) || paths->size() == 0) {
					continue;
				}
				Resources::SoundEntry entry;
				// Headless, the sound is still registered under its name, but with no paths and no
				// buffers.
				if (!_isHeadless) {
					for (std::size_t i = 0; i < paths->size(); i++) {
						const JsonValue* item = paths->At(i);
						if (item->GetType() != JsonValue::Type::String || item->GetString().empty()) {
							continue;
						}
						if (!IsSafeContentName(item->GetString())) {
							LOGW("Metadata \"{}\" names the sound \"{}\", which lies outside the content folders; it is skipped", metadata.Path,
								item->GetString());
							continue;
						}
						entry.Paths.emplace_back(item->GetString());
					}
					// The result is ignored on purpose of the table: a sound that fails to load
					// keeps its entry, with LoadFailed set.
					RequestSound(entry);
				}
				metadata.Sounds.tryEmplace(String(name), std::move(entry));
			}
		}
	}

	// Returns Unset in both fields when the size cannot be found out, which covers files with
	// another extension, missing or very short files and unreadable headers.
	Resources::Vector2i ContentResolver::PeekFrameBoundingBox(StringView path)
	{
		constexpr std::int32_t Unset = Metadata::UnsetBoundingBox;
		// A sheet already in the graphics cache answers without any file access.
		auto cached = _cachedGraphics.find(GraphicsCacheKeyView{path, 0xFFFF});
		if (cached != _cachedGraphics.end()) {
			return {cached->second->FrameSize.X - 2, cached->second->FrameSize.Y - 4};
		}
		// Only the header is read: a deferred sheet is not decoded before it is shown.
		if (Haxel::IO::FileSystem::GetExtension(path) == "aura") {
			// A lacking deferred sheet is reported when it is first shown, not here.
			std::unique_ptr<Haxel::IO::Stream> stream = OpenContentFile(GetAnimationPath(path), 8192, false);
			if (stream != nullptr && stream->IsValid() && stream->GetSize() > 25) {
				Resources::SpriteSheetHeader header;
				SmallVector<Resources::FrameEntry, 0> frames;
				if (Resources::ReadSpriteSheetHeader(*stream, header, frames) == Resources::SpriteSheetError::None) {
					return {std::int32_t(header.FrameWidth) - 2, std::int32_t(header.FrameHeight) - 4};
				}
			}
		}
		return {Unset, Unset};
	}
}
