#include "Vorn/Graphics/RenderBuffersManager.h"

#include "Shared/Base/Log.h"
#include "Vorn/ServiceLocator.h"

#include <new>

namespace Vorn
{
	namespace
	{
		using IntValues = RHI::RhiCapabilitiesBase::IntValues;
		using Extension = RHI::RhiCapabilitiesBase::Extension;

		constexpr const char* BufferTypeNames[] = {"Array", "Element Array", "Uniform"};

		/** Immutable storage of a persistent buffer, and its one mapping. */
		constexpr std::uint32_t PersistentFlags = RHI::MapFlags::Write | RHI::MapFlags::Persistent | RHI::MapFlags::Coherent;
		/** The per-frame mapping: the previous contents are dropped, only what was written is flushed. */
		constexpr std::uint32_t FrameMapFlags = RHI::MapFlags::Write | RHI::MapFlags::InvalidateBuffer | RHI::MapFlags::FlushExplicit;

		RenderBuffersManager::FenceWaitFunction fenceWait = nullptr;

		RHI::GpuFence::WaitResult waitForFence(RHI::GpuFence::Handle fence, std::uint64_t timeoutNanoseconds)
		{
			return (fenceWait != nullptr ? fenceWait(fence, timeoutNanoseconds) : RHI::GpuFence::Wait(fence, timeoutNanoseconds));
		}
	}

	RenderBuffersManager::RenderBuffersManager(bool useBufferMapping, bool usePersistentMapping, std::uint32_t vboMaxSize, std::uint32_t iboMaxSize)
		: _usePersistentMapping(false), _currentSection(0), _fences{}
	{
		const RHI::RhiCapabilitiesBase& capabilities = ServiceLocator::Get().GetRhiCapabilities();
		if (usePersistentMapping) {
			const std::int32_t major = capabilities.GetVersion(RHI::RhiCapabilitiesBase::VersionPart::Major);
			const std::int32_t minor = capabilities.GetVersion(RHI::RhiCapabilitiesBase::VersionPart::Minor);
			_usePersistentMapping = (major > 4 || (major == 4 && minor > 3) || capabilities.HasExtension(Extension::ArbBufferStorage));
			if (_usePersistentMapping) {
				LOGI("Persistently mapped buffer storage is enabled for streaming buffers");
			}
		}

		const std::uint32_t mapFlags = (useBufferMapping ? FrameMapFlags : 0);
		const std::int32_t uniformSize = capabilities.GetValue(IntValues::UsedUniformBlockSize);
		const std::int32_t uniformAlignment = capabilities.GetValue(IntValues::UniformBufferOffsetAlignment);
		_specs[std::int32_t(BufferTypes::Array)] =
			BufferSpecifications{BufferTypes::Array, RHI::BufferTarget::Array, mapFlags, RHI::BufferUsage::StreamDraw, vboMaxSize, 4, _usePersistentMapping};
		_specs[std::int32_t(BufferTypes::ElementArray)] = BufferSpecifications{BufferTypes::ElementArray, RHI::BufferTarget::ElementArray, mapFlags,
			RHI::BufferUsage::StreamDraw, iboMaxSize, 2, _usePersistentMapping};
		// A device that reports no offset alignment aligns to single bytes, never to 0.
		_specs[std::int32_t(BufferTypes::Uniform)] = BufferSpecifications{BufferTypes::Uniform, RHI::BufferTarget::Uniform, mapFlags,
			RHI::BufferUsage::StreamDraw, uniformSize > 0 ? std::uint32_t(uniformSize) : 0, uniformAlignment > 0 ? std::uint32_t(uniformAlignment) : 1,
			_usePersistentMapping};

		_buffers.reserve(4);
		for (const BufferSpecifications& specs : _specs) {
			CreateBuffer(specs);
		}
	}

	RenderBuffersManager::~RenderBuffersManager()
	{
		for (RHI::GpuFence::Handle& fence : _fences) {
			RHI::GpuFence::Delete(fence);
			fence = nullptr;
		}
		for (ManagedBuffer& buffer : _buffers) {
			if (buffer.object != nullptr && buffer.object->IsMapped()) {
				buffer.object->Unmap();
			}
		}
	}

	void RenderBuffersManager::CreateBuffer(const BufferSpecifications& specs)
	{
		ManagedBuffer& buffer = _buffers.emplace_back();
		buffer.type = specs.type;
		buffer.size = specs.maxSize;
		buffer.object = std::make_unique<RHI::BufferObject>(specs.target);
		buffer.object->Bind();

		if (specs.persistent) {
			const std::int64_t total = std::int64_t(buffer.size) * SectionCount;
			buffer.object->BufferStorage(total, nullptr, PersistentFlags);
			buffer.mapBase = (total > 0 ? static_cast<std::uint8_t*>(buffer.object->MapBufferRange(0, total, PersistentFlags)) : nullptr);
			buffer.offset = _currentSection * buffer.size;
		} else {
			buffer.object->BufferData(buffer.size, nullptr, specs.usage);
			if (specs.mapFlags != 0) {
				buffer.mapBase = (buffer.size > 0 ? static_cast<std::uint8_t*>(buffer.object->MapBufferRange(0, buffer.size, specs.mapFlags)) : nullptr);
			} else if (buffer.size > 0 && buffer.object->GetHostStorage() != nullptr) {
				// A buffer that keeps its bytes on the host itself is written there: a copy of its own
				// would be copied into it once more at every flush, every instance of every batch with it.
				buffer.mapBase = buffer.object->GetHostStorage();
			} else {
				buffer.hostBuffer.reset(new (std::nothrow) std::uint8_t[buffer.size > 0 ? buffer.size : 1]());
				buffer.mapBase = buffer.hostBuffer.get();
			}
		}
		buffer.freeSpace = buffer.size;
		// A type whose buffers hold nothing (a device without uniform buffers) never hands out a range.
		if (buffer.size > 0) {
			HX_FATAL_ASSERT(buffer.mapBase != nullptr);
		}
	}

	bool RenderBuffersManager::TakeRange(ManagedBuffer& buffer, std::uint32_t bytes, std::uint32_t alignment, Parameters& range) noexcept
	{
		if (buffer.mapBase == nullptr) {
			return false;
		}
		const std::uint32_t position = buffer.offset + buffer.size - buffer.freeSpace;
		const std::uint32_t padding = (alignment - position % alignment) % alignment;
		// Compared without adding to bytes, which is at most the buffer size, so nothing wraps.
		if (buffer.freeSpace < padding || buffer.freeSpace - padding < bytes) {
			return false;
		}
		buffer.freeSpace -= bytes + padding;
		range = Parameters{buffer.object.get(), bytes, position + padding, buffer.mapBase};
		return true;
	}

	RenderBuffersManager::Parameters RenderBuffersManager::AcquireMemory(BufferTypes type, std::uint32_t bytes, std::uint32_t alignment)
	{
		if (std::int32_t(type) < 0 || type >= BufferTypes::Count) {
			LOGE("Buffer type {} is not known", std::int32_t(type));
			return {};
		}
		const BufferSpecifications& specs = _specs[std::int32_t(type)];
		if (bytes > specs.maxSize) {
			// No buffer of the type can hold it, whatever the frame did before.
			LOGE("Trying to acquire {} bytes when the maximum for buffer type \"{}\" is {}", bytes, BufferTypeNames[std::int32_t(type)], specs.maxSize);
			return {};
		}
		const std::uint32_t typeAlignment = (specs.alignment > 0 ? specs.alignment : 1);
		const std::uint32_t usedAlignment = (alignment != 0 && alignment % typeAlignment == 0 ? alignment : typeAlignment);

		WaitForCurrentSection();

		Parameters range;
		for (ManagedBuffer& buffer : _buffers) {
			if (buffer.type == type && TakeRange(buffer, bytes, usedAlignment, range)) {
				return range;
			}
		}
		CreateBuffer(specs);
		if (!TakeRange(_buffers.back(), bytes, usedAlignment, range)) {
			return {};
		}
		return range;
	}

	void RenderBuffersManager::FlushUnmap()
	{
		for (ManagedBuffer& buffer : _buffers) {
			const std::uint32_t usedSize = buffer.size - buffer.freeSpace;
			HX_FATAL_ASSERT(usedSize <= _specs[std::int32_t(buffer.type)].maxSize);
			if (_specs[std::int32_t(buffer.type)].persistent) {
				continue;
			}
			buffer.freeSpace = buffer.size;
			if (_specs[std::int32_t(buffer.type)].mapFlags != 0) {
				if (buffer.object->IsMapped()) {
					if (usedSize != 0) {
						buffer.object->FlushMappedBufferRange(0, usedSize);
					}
					buffer.object->Unmap();
				}
			} else if (usedSize > 0) {
				// Written in place (no host copy of its own), the storage is its own source.
				buffer.object->Bind();
				buffer.object->BufferSubData(0, usedSize, buffer.hostBuffer != nullptr ? buffer.hostBuffer.get() : buffer.object->GetHostStorage());
			}
			buffer.mapBase = nullptr;
		}
	}

	void RenderBuffersManager::Remap()
	{
		if (_usePersistentMapping) {
			RHI::GpuFence::Delete(_fences[_currentSection]);
			_fences[_currentSection] = RHI::GpuFence::Insert();
			_currentSection = (_currentSection + 1) % SectionCount;
		}
		for (ManagedBuffer& buffer : _buffers) {
			const BufferSpecifications& specs = _specs[std::int32_t(buffer.type)];
			if (specs.persistent) {
				HX_DEBUG_ASSERT(buffer.size == 0 || buffer.mapBase != nullptr);
				buffer.freeSpace = buffer.size;
				buffer.offset = buffer.size * _currentSection;
				continue;
			}
			HX_DEBUG_ASSERT(buffer.freeSpace == buffer.size);
			HX_DEBUG_ASSERT(buffer.mapBase == nullptr);
			buffer.freeSpace = buffer.size;
			if (buffer.size == 0) {
				continue;
			}
			buffer.object->Bind();
			if (specs.mapFlags != 0) {
				buffer.mapBase = static_cast<std::uint8_t*>(buffer.object->MapBufferRange(0, buffer.size, specs.mapFlags));
			} else {
				// Orphaning: the driver hands out fresh storage while the device still reads the last frame's.
				buffer.object->BufferData(buffer.size, nullptr, specs.usage);
				buffer.mapBase = (buffer.hostBuffer != nullptr ? buffer.hostBuffer.get() : buffer.object->GetHostStorage());
			}
			HX_FATAL_ASSERT(buffer.mapBase != nullptr);
		}
	}

	void RenderBuffersManager::WaitForCurrentSection()
	{
		RHI::GpuFence::Handle& fence = _fences[_currentSection];
		if (fence == nullptr) {
			return;
		}
		// The section is written as soon as this returns, so a wait that times out is repeated:
		// writing it while the device still reads it would corrupt the frame being drawn.
		while (true) {
			const RHI::GpuFence::WaitResult result = waitForFence(fence, FenceTimeout);
			if (result == RHI::GpuFence::WaitResult::Signaled) {
				break;
			}
			LOGW("Wait for persistent buffer section {} failed", _currentSection);
			if (result == RHI::GpuFence::WaitResult::Failed) {
				// The fence can tell nothing more (a lost device): waiting again would never end.
				break;
			}
		}
		RHI::GpuFence::Delete(fence);
		fence = nullptr;
	}

	const RenderBuffersManager::BufferSpecifications& RenderBuffersManager::GetSpecifications(BufferTypes type) const noexcept
	{
		const std::int32_t index = std::int32_t(type);
		return _specs[index >= 0 && index < std::int32_t(BufferTypes::Count) ? index : 0];
	}

	std::uint32_t RenderBuffersManager::GetBufferCount(BufferTypes type) const noexcept
	{
		std::uint32_t count = 0;
		for (const ManagedBuffer& buffer : _buffers) {
			if (buffer.type == type) {
				count++;
			}
		}
		return count;
	}

	void RenderBuffersManager::SetFenceWait(FenceWaitFunction wait) noexcept
	{
		fenceWait = wait;
	}
}
