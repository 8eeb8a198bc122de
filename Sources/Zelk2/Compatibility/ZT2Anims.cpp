#include "Zelk2/Compatibility/ZT2Anims.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/AnimSetMapping.h"
#include "Zelk2/Compatibility/ZT2Block.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakWriter;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** "ALIB" */
		constexpr std::uint32_t LibraryMagic = 0x42494C41;
		constexpr std::uint32_t LibrarySignature = 0x00BEBA00;
		constexpr std::uint32_t LibraryVersion = 0x18080200;
		constexpr std::int64_t FixedHeaderSize = 28;
		/** "ANIM": a set that is used. */
		constexpr std::uint32_t SetMagic = 0x4D494E41;
		constexpr std::uint32_t RiffMagic = 0x46464952;
		constexpr std::uint32_t SampMagic = 0x504D4153;
		/** "AS  " and "ASFF": the two sample record layouts. */
		constexpr std::uint32_t SampleFormatAs = 0x20205341;
		constexpr std::uint32_t SampleFormatAsff = 0x46465341;
		constexpr std::int32_t FrameRecordSize = 24;

		/** Header sizes of the editions. */
		constexpr std::uint32_t HeaderSizeBaseGame = 464;
		constexpr std::uint32_t HeaderSizeQuietArchive = 500;
		constexpr std::uint32_t HeaderSizeWinterLark = 476;
		constexpr std::uint32_t HeaderSizePlus = 64;
		/** The yule-annals library holds more animations in this set than the quiet-archive one. */
		constexpr std::int32_t YuleAnnalsSet = 65;
		constexpr std::int32_t YuleAnnalsMinAnimations = 6;

		/** No legacy frame comes near these; larger claims would only allocate. */
		constexpr std::int64_t MaxFramePixels = std::int64_t(4096) * 4096;
		constexpr std::int64_t MaxLibraryPixels = std::int64_t(256) * 1024 * 1024;
		/**
			Pixels the frames and the sheets of a library may take, per byte of the file and beyond it.
			A frame's size and hotspot are a few bytes each, so without this a file of a few hundred
			bytes asks for sheets of millions of pixels that are composed and encoded for nothing.
			Legacy libraries hold a few pixels per byte (their images are run-length coded and their
			sheets mostly filled); the allowance leaves them far inside it.
		*/
		constexpr std::int64_t PixelsPerFileByte = 256;
		constexpr std::int64_t PixelAllowance = std::int64_t(1024) * 1024;

		/** What the frames and the sheets of the library still may take. */
		struct PixelBudget
		{
			std::int64_t FramesLeft = 0;
			std::int64_t SheetsLeft = 0;
		};

		constexpr std::int64_t WaveBufferSize = 16384;

		/** What the import of one set yields, and whether the library can go on. */
		enum class SetResult
		{
			Read,
			InvalidSound,
		};

		/** Moves `block` to `offset` from where it is now; an offset beyond its end exhausts it. */
		void skipInBlock(ZT2Block& block, std::int64_t offset)
		{
			if (offset < 0 || offset > block.GetRemaining()) {
				block.Seek(-1);
			} else {
				block.Skip(std::int32_t(offset));
			}
		}

		bool fitsInt16(std::int32_t value)
		{
			return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
		}

		/** Reads the animations of one set from its animation and frame records and its images. */
		void readAnimations(ZT2Block& animationBlock, ZT2Block& frameBlock, ZT2Block& imageBlock, std::int32_t set, std::int32_t count,
			SmallVector<ZT2Anims::AnimSection, 0>& animations, PixelBudget& budget)
		{
			for (std::int32_t a = 0; a < count; a++) {
				ZT2Anims::AnimSection anim;
				anim.Set = set;
				anim.Anim = std::uint16_t(a);
				anim.FrameCount = animationBlock.ReadUInt16();
				anim.FrameRate = animationBlock.ReadUInt16();
				animationBlock.Skip(4);

				const std::int64_t available = frameBlock.GetRemaining() / FrameRecordSize;
				if (anim.FrameCount > available) {
					LOGW("Animation {} of set {} declares {} frames, but its block holds only {}", a, set, anim.FrameCount, available);
					anim.FrameCount = std::uint16_t(available);
				}

				// Sums in 32 bits, so that a box beyond 16 bits is noticed rather than wrapped.
				std::int32_t originX = 0, originY = 0, extentX = 0, extentY = 0, sizeX = 0, sizeY = 0;
				bool tooLarge = false;
				anim.Frames.reserve(anim.FrameCount);
				for (std::int32_t f = 0; f < anim.FrameCount; f++) {
					ZT2Anims::FrameSection& frame = anim.Frames.emplace_back();
					frame.SizeX = frameBlock.ReadInt16();
					frame.SizeY = frameBlock.ReadInt16();
					frame.ColdspotX = frameBlock.ReadInt16();
					frame.ColdspotY = frameBlock.ReadInt16();
					frame.HotspotX = frameBlock.ReadInt16();
					frame.HotspotY = frameBlock.ReadInt16();
					frame.GunspotX = frameBlock.ReadInt16();
					frame.GunspotY = frameBlock.ReadInt16();
					frame.ImageAddress = frameBlock.ReadInt32();
					frame.MaskAddress = frameBlock.ReadInt32();

					const std::int64_t pixels = std::int64_t(std::max<std::int16_t>(frame.SizeX, 0)) * std::max<std::int16_t>(frame.SizeY, 0);
					if (frame.SizeX < 0 || frame.SizeY < 0 || pixels > MaxFramePixels || pixels > budget.FramesLeft) {
						LOGW("Frame {} of animation {} in set {} has unusable size {}x{}, it is left empty", f, a, set, frame.SizeX, frame.SizeY);
						frame.SizeX = 0;
						frame.SizeY = 0;
					} else {
						budget.FramesLeft -= pixels;
					}

					originX = std::max(originX, -std::int32_t(frame.HotspotX));
					originY = std::max(originY, -std::int32_t(frame.HotspotY));
					extentX = std::max(extentX, std::int32_t(frame.HotspotX) + frame.SizeX);
					extentY = std::max(extentY, std::int32_t(frame.HotspotY) + frame.SizeY);
					sizeX = std::max(sizeX, originX + extentX);
					sizeY = std::max(sizeY, originY + extentY);
					tooLarge = tooLarge || !fitsInt16(originX) || !fitsInt16(originY) || !fitsInt16(sizeX) || !fitsInt16(sizeY);

					ZT2Anims::DecodeFrameImage(imageBlock, frame);
				}

				if (tooLarge) {
					LOGW("Animation {} of set {} does not fit a box of 16-bit size, it is skipped", a, set);
					continue;
				}
				// A grid of its cells is the largest sheet the animation can become.
				const std::int64_t cell = std::int64_t(sizeX + 2 * ZT2Anims::SheetBorder) * (sizeY + 2 * ZT2Anims::SheetBorder);
				const std::int64_t sheetPixels = cell * anim.FrameCount;
				if (sheetPixels > budget.SheetsLeft) {
					LOGW("Animation {} of set {} needs a sheet of {} pixels, more than a library of this size can hold, it is skipped", a, set,
						sheetPixels);
					continue;
				}
				budget.SheetsLeft -= sheetPixels;
				anim.OriginX = std::int16_t(originX);
				anim.OriginY = std::int16_t(originY);
				anim.ExtentX = std::int16_t(extentX);
				anim.ExtentY = std::int16_t(extentY);
				anim.SizeX = std::int16_t(sizeX);
				anim.SizeY = std::int16_t(sizeY);
				animations.push_back(std::move(anim));
			}
		}

		/** Reads the sample records of one set; InvalidSound when a record is not a sample at all. */
		SetResult readSamples(ZT2Block& block, std::int32_t set, std::int32_t count, SmallVector<ZT2Anims::SampleSection, 0>& samples)
		{
			for (std::int32_t s = 0; s < count; s++) {
				const std::int64_t start = block.GetPosition();
				const std::uint32_t total = block.ReadUInt32();
				const std::uint32_t riff = block.ReadUInt32();
				const std::uint32_t chunk = block.ReadUInt32();
				const std::uint32_t format = block.ReadUInt32();
				const std::uint32_t samp = block.ReadUInt32();
				HX_ASSERT(!block.IsExhausted() && riff == RiffMagic && samp == SampMagic && (format == SampleFormatAs || format == SampleFormatAsff),
					SetResult::InvalidSound, "Invalid sound format");

				const bool asff = (format == SampleFormatAsff);
				const std::int64_t fixedPart = (asff ? 64 : 76);
				// The record ends after its chunk and four more bytes, or at its total size when that is larger.
				const std::int64_t end = std::max<std::int64_t>(std::int64_t(chunk) + 12, total);
				const std::int64_t dataSize = std::int64_t(chunk) - fixedPart;
				if (dataSize < 0 || start + std::int64_t(chunk) + 8 > block.GetLength()) {
					LOGW("Sample {} in set {} has a record of {} bytes that does not fit its block, it is skipped", s, set, std::int64_t(chunk) + 8);
					skipInBlock(block, start + end - block.GetPosition());
					continue;
				}

				ZT2Anims::SampleSection sample;
				sample.Set = set;
				sample.IdInSet = std::uint16_t(s);
				if (asff) {
					block.Skip(32);
					block.ReadUInt16();	// Flags of this layout mean nothing: its samples are 8-bit.
					block.Skip(14);
				} else {
					block.Skip(44);
					sample.Flags = block.ReadUInt16();
					block.Skip(14);
				}
				sample.SampleRate = block.ReadUInt32();
				sample.DataSize = std::uint32_t(dataSize);
				if (dataSize > 0) {
					sample.Data.reset(new (std::nothrow) std::uint8_t[std::size_t(dataSize)]);
					if (sample.Data == nullptr) {
						LOGE("Cannot allocate {} bytes for sample {} in set {}", dataSize, s, set);
						skipInBlock(block, start + end - block.GetPosition());
						continue;
					}
					block.ReadBytes(sample.Data.get(), std::int32_t(dataSize));
				}
				block.Skip(4);
				if (std::int64_t(chunk) + 12 < std::int64_t(total)) {
					const std::int64_t surplus = std::int64_t(total) - std::int64_t(chunk) - 12;
					LOGW("Adjusting read offset of sample {} in set {} by {} bytes.", s, set, surplus);
					skipInBlock(block, surplus);
				}
				samples.push_back(std::move(sample));
			}
			return SetResult::Read;
		}
	}

	void ZT2Anims::DecodeFrameImage(ZT2Block& images, FrameSection& frame)
	{
		frame.Translucent = false;
		frame.ImageData.reset();
		const std::int64_t width = frame.SizeX;
		const std::int64_t pixels = width * frame.SizeY;
		if (pixels < 1) {
			return;
		}
		frame.ImageData.reset(new (std::nothrow) std::uint8_t[std::size_t(pixels)]());
		if (frame.ImageData == nullptr) {
			LOGE("Cannot allocate a frame of {}x{}", frame.SizeX, frame.SizeY);
			frame.SizeX = 0;
			frame.SizeY = 0;
			return;
		}

		images.Seek(frame.ImageAddress);
		if (frame.ImageAddress >= 0 && std::int64_t(frame.ImageAddress) < std::int64_t(images.GetLength()) - 1) {
			frame.Translucent = (images.ReadUInt16() & 0x8000) != 0;
		}
		images.ReadUInt16();

		std::uint8_t* target = frame.ImageData.get();
		std::int64_t p = 0;
		bool lineBreak = true;
		// Every useful code moves the cursor; the rest are bounded so that forged data cannot spin.
		std::int64_t codesLeft = 2 * (pixels + frame.SizeY) + 16;
		while (p < pixels && !images.IsExhausted() && codesLeft-- > 0) {
			const std::uint8_t code = images.ReadUInt8();
			if (images.IsExhausted()) {
				break;
			}
			if (code < 128) {
				p += code;
				lineBreak = false;
			} else if (code == 128) {
				const std::int64_t r = p % width;
				if (r != 0 || lineBreak) {
					p += width - r;
				}
				lineBreak = true;
			} else {
				const std::int64_t count = code - 128;
				const std::int64_t fits = std::clamp<std::int64_t>(pixels - p, 0, count);
				// Bytes missing at the block's end arrive as zeros; bytes beyond the frame are consumed, never written.
				images.ReadBytes(target + p, std::int32_t(fits));
				if (fits < count) {
					images.Skip(std::int32_t(count - fits));
				}
				p += count;
				lineBreak = false;
			}
		}
	}

	ZT2Version ZT2Anims::Convert(StringView path, PakWriter& pak, ConversionProgress progress)
	{
		std::unique_ptr<Stream> stream = OpenLegacyFile(path);
		if (stream == nullptr) {
			return ZT2Version::Unknown;
		}
		// Until the edition is told, a refusal means a damaged library; an edition that is refused is
		// a library read whole, and its message says so.
		LegacyFileRefusal refusal(path);

		const std::uint32_t magic = stream->ReadValue<std::uint32_t>();
		HX_ASSERT(magic == LibraryMagic, ZT2Version::Unknown, "Invalid magic number");
		const std::uint32_t signature = stream->ReadValue<std::uint32_t>();
		HX_ASSERT(signature == LibrarySignature, ZT2Version::Unknown, "Invalid signature");
		const std::uint32_t headerSize = stream->ReadValue<std::uint32_t>();
		const std::uint32_t version = stream->ReadValue<std::uint32_t>();
		HX_ASSERT(version == LibraryVersion, ZT2Version::Unknown, "Invalid version");
		stream->ReadValue<std::uint32_t>();
		stream->ReadValue<std::uint32_t>();
		const std::uint32_t setCount = stream->ReadValue<std::uint32_t>();
		// The offsets table is never used: the sets follow one another. The size it implies is
		// checked in 64 bits against the header size and the file before the sets are read.
		const std::int64_t fileSize = stream->GetSize();
		HX_ASSERT(FixedHeaderSize + 4 * std::int64_t(setCount) == std::int64_t(headerSize) && std::int64_t(headerSize) <= fileSize,
			ZT2Version::Unknown, "Invalid header size");
		stream->Seek(headerSize, SeekOrigin::Begin);

		const float s = progress.GetStart();
		const float a = progress.GetLength();
		const ConversionProgress setProgress = progress.Range(s, 0.2f * a);

		SmallVector<AnimSection, 0> animations;
		SmallVector<SampleSection, 0> samples;
		const std::int64_t filePixels = PixelAllowance + PixelsPerFileByte * fileSize;
		PixelBudget budget{std::min(MaxLibraryPixels, filePixels), filePixels};
		bool yuleAnnals = false;
		std::uint32_t setsRead = 0;
		for (; setsRead < setCount; setsRead++) {
			if (progress.IsStopRequested()) {
				refusal.Dismiss();
				return ZT2Version::Unknown;
			}
			if (stream->GetPosition() >= fileSize) {
				break;
			}
			const std::int32_t set = std::int32_t(setsRead);
			const std::uint32_t setMagic = stream->ReadValue<std::uint32_t>();
			const std::int32_t animationCount = stream->ReadValue<std::uint8_t>();
			const std::int32_t sampleCount = stream->ReadValue<std::uint8_t>();
			stream->ReadValue<std::uint16_t>();
			stream->ReadValue<std::uint32_t>();
			std::int32_t lengths[8];
			for (std::int32_t& length : lengths) {
				length = std::int32_t(stream->ReadValue<std::uint32_t>());
			}
			ZT2Block animationBlock(stream, lengths[0], lengths[1]);
			ZT2Block frameBlock(stream, lengths[2], lengths[3]);
			ZT2Block imageBlock(stream, lengths[4], lengths[5]);
			ZT2Block sampleBlock(stream, lengths[6], lengths[7]);
			if (setMagic != SetMagic) {
				continue;
			}

			readAnimations(animationBlock, frameBlock, imageBlock, set, animationCount, animations, budget);
			if (set == YuleAnnalsSet && animationCount >= YuleAnnalsMinAnimations) {
				yuleAnnals = true;
			}
			if (readSamples(sampleBlock, set, sampleCount, samples) == SetResult::InvalidSound) {
				return ZT2Version::Unknown;
			}
			setProgress.Report(float(set + 1) / float(setCount));
		}

		refusal.Dismiss();
		const bool complete = (setsRead == setCount);
		if (!complete) {
			LOGW("Stream should contain {} sets, but found {} sets instead!", setCount, setsRead);
		}

		ZT2Version detected;
		switch (headerSize) {
			case HeaderSizeBaseGame:
				if (complete) {
					LOGI("Detected Zelk Tervane 2 (v1.20/1.23)");
					detected = ZT2Version::BaseGame;
				} else {
					LOGI("Detected Zelk Tervane 2 (v1.20/1.23): Shareware Demo");
					detected = ZT2Version::BaseGame | ZT2Version::SharewareDemo;
				}
				break;
			case HeaderSizeQuietArchive:
				if (!complete) {
					LOGE("Detected Zelk Tervane 2: The Quiet Archive Demo - This version is not supported!");
					return ZT2Version::Unknown;
				}
				if (yuleAnnals) {
					LOGI("Detected Zelk Tervane 2: Yule Annals");
					detected = ZT2Version::YuleAnnals;
				} else {
					LOGI("Detected Zelk Tervane 2: The Quiet Archive");
					detected = ZT2Version::QuietArchive;
				}
				break;
			case HeaderSizeWinterLark:
				LOGI("Detected Zelk Tervane 2: Winter Lark '98");
				detected = ZT2Version::WinterLark;
				break;
			case HeaderSizePlus:
				LOGE("Detected Zelk Tervane 2 Plus extension - This version is not supported!");
				return ZT2Version::Unknown;
			default:
				LOGE("Could not determine the version, header size: {} bytes", headerSize);
				detected = ZT2Version::Unknown;
				break;
		}

		ImportAnimations(pak, detected, animations, progress.Range(s + 0.2f * a, 0.7f * a));
		if (!samples.empty()) {
			ImportAudioSamples(pak, detected, samples, progress.Range(s + 0.9f * a, (1.0f - 0.9f) * a));
		}
		return detected;
	}

	void ZT2Anims::ImportAudioSamples(PakWriter& pak, ZT2Version version, const SmallVector<SampleSection, 0>& samples, ConversionProgress progress)
	{
		LOGI("Importing audio samples...");
		const AnimSetMapping mapping = AnimSetMapping::CreateForSamples(version);
		const std::size_t count = samples.size();
		for (std::size_t i = 0; i < count; i++) {
			if (progress.IsStopRequested()) {
				return;
			}
			progress.Report(float(i + 1) / float(count));
			const SampleSection& sample = samples[i];
			const AnimSetMapping::Entry* entry = mapping.Get(std::uint32_t(sample.Set), sample.IdInSet);
			if (entry == nullptr || entry->Category == AnimSetMapping::Discarded) {
				continue;
			}
			if (entry->Name.empty()) {
				LOGE("Entry name is empty");
				continue;
			}

			const String fileName = String::concatenate(entry->Name, ".wav");
			const String path = FileSystem::CombinePath({"Animations", entry->Category, fileName});
			MemoryStream wave(WaveBufferSize);
			WriteWaveFile(wave, sample);
			wave.Seek(0, SeekOrigin::Begin);
			HX_ASSERT(pak.AddFile(wave, path, Haxel::IO::PakPreferredCompression::Deflate), , "Failed to add file to .pak container");
		}
	}

	void ZT2Anims::WriteWaveFile(Stream& output, const SampleSection& sample)
	{
		const std::uint8_t* data = sample.Data.get();
		const std::uint32_t size = (data != nullptr ? sample.DataSize : 0);
		const std::uint32_t bytesPerSample = ((sample.Flags & SampleFlag16Bit) != 0 ? 2 : 1);

		// Some samples start with eight bytes of padding: four zeros and a word that is not sound.
		std::uint32_t dropped = 0;
		if (size >= 9 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
			((data[7] != 0 && data[8] == 0) || (data[7] == 0 && (data[4] != 0 || data[5] != 0 || data[6] != 0)))) {
			dropped = 8;
		}
		const std::uint32_t dataSize = size - dropped;

		output.WriteValue<std::uint32_t>(RiffMagic);
		output.WriteValue<std::uint32_t>(dataSize + 36);
		output.Write("WAVEfmt ", 8);
		output.WriteValue<std::uint32_t>(16);
		output.WriteValue<std::uint16_t>(1);
		output.WriteValue<std::uint16_t>(1);
		output.WriteValue<std::uint32_t>(sample.SampleRate);
		output.WriteValue<std::uint32_t>(sample.SampleRate * bytesPerSample);
		output.WriteValue<std::uint16_t>(std::uint16_t(bytesPerSample));
		output.WriteValue<std::uint16_t>(std::uint16_t(8 * bytesPerSample));
		output.Write("data", 4);
		output.WriteValue<std::uint32_t>(dataSize);
		if (bytesPerSample == 2) {
			output.Write(data + dropped, dataSize);
			return;
		}
		// 8-bit WAV data is unsigned; the library stores it signed.
		std::uint8_t buffer[4096];
		for (std::uint32_t at = 0; at < dataSize;) {
			const std::uint32_t chunk = std::min<std::uint32_t>(dataSize - at, sizeof(buffer));
			for (std::uint32_t i = 0; i < chunk; i++) {
				buffer[i] = std::uint8_t(data[dropped + at + i] ^ 0x80);
			}
			output.Write(buffer, chunk);
			at += chunk;
		}
	}
}
