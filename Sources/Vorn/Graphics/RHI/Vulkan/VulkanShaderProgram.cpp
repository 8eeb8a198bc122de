/*
 * Turns a catalogue variant into the tables the render core reads and the Vulkan objects a draw
 * needs. Load() clears the old state, imports the reflection lists and then builds modules and
 * layouts, holding the variant's pointer in _record only for that time. Binding numbers follow
 * from the record's order, and the SPIR-V itself is reflected to check them and to find how many
 * bytes each block must cover. Pipelines refer to the layouts and modules made here, so they have
 * to be destroyed before those objects. Failures to build leave the tables filled but the program
 * not drawable.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/Vulkan/SpirvReflection.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::SmallVector;
using Haxel::Containers::StringView;
using ShaderCompiler::UniformType;

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		// Incremented before use, so ids start at 1. Ids are not given back when a program dies,
		// which keeps a new program from matching pipelines cached under an old one's id. The
		// counter has no lock, in line with the main-thread rule.
		std::uint32_t lastProgramId = 0;

		/** Attribute locations a program may use; a record naming a higher one does not get a vertex-format entry for it. */
		constexpr std::int32_t MaxAttributeLocation = 64;

		/** Size and alignment in the loose uniforms' std140 buffer of a single value, and the stride of an array element. */
		struct LooseLayout
		{
			std::uint32_t size;
			std::uint32_t alignment;
			std::uint32_t arrayStride;
		};

		// Array strides are rounded up to 16 bytes as std140 demands, so a float takes 4 bytes
		// alone but 16 as an array element. A vec3 holds 12 bytes yet aligns to 16. Matrices are
		// stored as columns of 16 bytes each, which makes a mat3 3 x 16 = 48.
		LooseLayout looseLayoutOf(UniformType type) noexcept
		{
			switch (type) {
				case UniformType::Float:
				case UniformType::Int:
				case UniformType::UnsignedInt:
				case UniformType::Bool: return {4, 4, 16};
				case UniformType::Vec2:
				case UniformType::IVec2:
				case UniformType::UVec2:
				case UniformType::BVec2: return {8, 8, 16};
				case UniformType::Vec3:
				case UniformType::IVec3:
				case UniformType::UVec3:
				case UniformType::BVec3: return {12, 16, 16};
				case UniformType::Mat2: return {32, 16, 32};
				case UniformType::Mat3: return {48, 16, 48};
				case UniformType::Mat4: return {64, 16, 64};
				// Four-component vectors land here, along with any type not listed above.
				default: return {16, 16, 16};
			}
		}

		// Integer division drops the remainder: 20 aligned to 16 gives 35 / 16 * 16 = 32, while 32
		// stays 32. The alignment must not be 0.
		std::uint32_t alignUp(std::uint32_t value, std::uint32_t alignment) noexcept
		{
			return (value + alignment - 1) / alignment * alignment;
		}

		// Cuts the name to capacity - 1 characters and always terminates it; a null name becomes
		// an empty one. With a capacity of 48, at most 47 characters are kept. The capacity must
		// be at least 1, or the subtraction wraps.
		void copyName(char* destination, std::uint32_t capacity, const char* name) noexcept
		{
			const char* source = (name != nullptr ? name : "");
			const std::size_t length = std::min<std::size_t>(std::strlen(source), capacity - 1);
			std::memcpy(destination, source, length);
			destination[length] = '\0';
		}

		VkShaderModule createModule(const VulkanDeviceState& state, const std::uint32_t* words, std::uint64_t wordCount)
		{
			VkShaderModuleCreateInfo createInfo = {};
			createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
			// Vulkan wants bytes here, while the catalogue counts 32-bit words.
			createInfo.codeSize = std::size_t(wordCount) * 4;
			createInfo.pCode = words;
			VkShaderModule module = VK_NULL_HANDLE;
			if (state.vkCreateShaderModule(state.device, &createInfo, nullptr, &module) != VK_SUCCESS) {
				return VK_NULL_HANDLE;
			}
			return module;
		}

		/** What both stages declare at a binding of set 0: the larger block size, and whether any stage uses it at all. */
		struct DeclaredBinding
		{
			// Stays false for gaps in the table, which is indexed by binding number.
			bool declared = false;
			SpirvBinding::Kind kind = SpirvBinding::Kind::Other;
			std::uint32_t size = 0;
		};
	}

	// Counts the values themselves, without std140 padding: a mat3 is 9 here although it fills 48
	// bytes in the loose-uniform buffer. Samplers count as one component, the texture unit number.
	// Structures and unknown codes give 0.
	std::uint32_t ComponentCountOf(UniformType type) noexcept
	{
		switch (type) {
			case UniformType::Float:
			case UniformType::Int:
			case UniformType::UnsignedInt:
			case UniformType::Bool:
			case UniformType::Sampler2D:
			case UniformType::Sampler3D:
			case UniformType::SamplerCube: return 1;
			case UniformType::Vec2:
			case UniformType::IVec2:
			case UniformType::UVec2:
			case UniformType::BVec2: return 2;
			case UniformType::Vec3:
			case UniformType::IVec3:
			case UniformType::UVec3:
			case UniformType::BVec3: return 3;
			case UniformType::Vec4:
			case UniformType::IVec4:
			case UniformType::UVec4:
			case UniformType::BVec4:
			case UniformType::Mat2: return 4;
			case UniformType::Mat3: return 9;
			case UniformType::Mat4: return 16;
			default: return 0;
		}
	}

	// A float, a vec3 and a float show the packing: the first sits at 0, the vec3 moves from 4 up
	// to 16 and ends at 28, the second float fits at 28, and the total is 32. With count 0 the
	// layout is empty and the size is 0.
	std::uint32_t LayOutLooseUniforms(const ShaderCompiler::Uniform* uniforms, std::uint64_t count, SmallVector<UniformLayoutEntry, 4>& layout)
	{
		layout.clear();
		std::uint32_t running = 0;
		for (std::uint64_t i = 0; i < count; i++) {
			const ShaderCompiler::Uniform& entry = uniforms[i];
			const LooseLayout type = looseLayoutOf(entry.type);
			// An array takes its element stride times its length, the last element's padding
			// included: three vec2 need 3 x 16 = 48 bytes. An arraySize of 0 or less marks a
			// single value.
			const std::uint32_t size = (entry.arraySize > 0 ? std::uint32_t(entry.arraySize) * type.arrayStride : type.size);
			const std::uint32_t alignment = (entry.arraySize > 0 ? 16 : type.alignment);
			const std::uint32_t offset = alignUp(running, alignment);
			layout.push_back(UniformLayoutEntry{Haxel::Containers::String(entry.name != nullptr ? entry.name : ""), offset, size});
			running = offset + size;
		}
		return alignUp(running, 16);
	}

	// The -1 values mean neither a place in the uniform table nor a block; ImportReflection()
	// fills in the one that applies.
	VulkanUniform::VulkanUniform() noexcept
		: _name{}, _type(UniformType::Float), _count(1), _location(-1), _blockIndex(-1), _offset(0), _program(nullptr)
	{
	}

	void VulkanUniform::SetName(const char* name) noexcept
	{
		copyName(_name, MaxNameLength, name);
	}

	VulkanUniformBlock::VulkanUniformBlock() noexcept : _name{}, _index(0), _size(0), _alignAmount(0), _bindingIndex(-1) {}

	// Linear search that returns the first match. The pointer goes into the member list, so it
	// lasts until that list changes or the program is reset. A block loaded with
	// NoUniformsInBlocks has no members, so the answer is null.
	VulkanUniform* VulkanUniformBlock::GetUniform(StringView name) noexcept
	{
		for (VulkanUniform& member : _members) {
			if (StringView(member.GetName()) == name) {
				return &member;
			}
		}
		return nullptr;
	}

	// The pointer is never followed, only its numeric value is kept: a stride of 20 with pointer
	// value 8 means the attribute starts 8 bytes into each 20-byte vertex. A negative stride is
	// stored as 0.
	void VulkanVertexFormat::Attribute::SetVboParameters(std::int32_t vertexStride, const void* pointer) noexcept
	{
		stride = std::uint32_t(vertexStride > 0 ? vertexStride : 0);
		offset = std::uint32_t(reinterpret_cast<std::uintptr_t>(pointer));
	}

	VulkanShaderProgram::VulkanShaderProgram() noexcept
		: _id(++lastProgramId), _status(Status::NotLinked), _introspection(Introspection::Disabled), _batchSize(-1), _uniformsSize(0),
			_uniformBlocksSize(0), _record(nullptr), _vertexBufferObject(nullptr), _indexBufferObject(nullptr), _vertexModule(VK_NULL_HANDLE),
			_fragmentModule(VK_NULL_HANDLE), _descriptorSetLayout(VK_NULL_HANDLE), _pipelineLayout(VK_NULL_HANDLE), _looseUniformBlockSize(0)
	{
	}

	VulkanShaderProgram::~VulkanShaderProgram()
	{
		// Waits for the device: the layouts and modules below may be in use by a submitted frame.
		DestroyProgramPipelines(this);
		// Must come after the pipelines are gone, since they were created from these modules and
		// this layout.
		DestroyVulkanObjects();
		// Whatever the render core keyed on this program was dropped by the program's owner first
		// (Shader, the render resources): nothing here reaches up to it.
	}

	// The tables and the status survive, so IsLinked() can still be true while IsDrawable() turns
	// false.
	void VulkanShaderProgram::ReleaseDeviceObjects() noexcept
	{
		// Teardown destroyed the pipelines made with them already.
		DestroyVulkanObjects();
	}

	// Without a device there is nothing to call into, so the handles are just forgotten. Clearing
	// them in both cases lets this run repeatedly, as Reset() followed by the destructor does.
	void VulkanShaderProgram::DestroyVulkanObjects() noexcept
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device != VK_NULL_HANDLE) {
			if (_pipelineLayout != VK_NULL_HANDLE) {
				state.vkDestroyPipelineLayout(state.device, _pipelineLayout, nullptr);
			}
			if (_descriptorSetLayout != VK_NULL_HANDLE) {
				state.vkDestroyDescriptorSetLayout(state.device, _descriptorSetLayout, nullptr);
			}
			if (_vertexModule != VK_NULL_HANDLE) {
				state.vkDestroyShaderModule(state.device, _vertexModule, nullptr);
			}
			if (_fragmentModule != VK_NULL_HANDLE) {
				state.vkDestroyShaderModule(state.device, _fragmentModule, nullptr);
			}
		}
		_pipelineLayout = VK_NULL_HANDLE;
		_descriptorSetLayout = VK_NULL_HANDLE;
		_vertexModule = VK_NULL_HANDLE;
		_fragmentModule = VK_NULL_HANDLE;
	}

	bool VulkanShaderProgram::Load(const ShaderCompiler::ProgramVariant& variant, Introspection introspection, std::int32_t batchSize)
	{
		// Comes before the assignments below because it sets the batch size back to -1 and clears
		// the record pointer.
		Reset();
		_batchSize = batchSize;
		_record = &variant;
		_introspection = introspection;
		_uniformsSize = 0;
		_uniformBlocksSize = 0;
		// Needs _batchSize, _introspection and _record in place: they decide the instance counts
		// and whether block members are listed.
		ImportReflection();
		BuildPipelineState();
		// Loaded even when the Vulkan objects could not be made: the program's draws are skipped then.
		_status = Status::LinkedWithIntrospection;
		// The variant belongs to the caller, so no pointer to it is kept past the load. Calling
		// ImportReflection() afterwards does nothing.
		_record = nullptr;
		return IsLinked();
	}

	void VulkanShaderProgram::Reset()
	{
		_uniforms.clear();
		_uniformBlocks.clear();
		_attributes.clear();
		_boundUniformData.clear();
		_vertexFormat.clear();
		// Destroying pipelines waits for the device, so a program that never had Vulkan objects
		// skips it, as on a first load.
		const bool hasVulkanObjects = (_pipelineLayout != VK_NULL_HANDLE || _descriptorSetLayout != VK_NULL_HANDLE || _vertexModule != VK_NULL_HANDLE ||
			_fragmentModule != VK_NULL_HANDLE);
		if (hasVulkanObjects) {
			DestroyProgramPipelines(this);
		}
		DestroyVulkanObjects();
		_descriptorSources.clear();
		_looseUniformLayout.clear();
		_status = Status::NotLinked;
		_uniformsSize = 0;
		_uniformBlocksSize = 0;
		_looseUniformBlockSize = 0;
		_batchSize = -1;
		_record = nullptr;
	}

	void VulkanShaderProgram::ImportReflection()
	{
		if (_record == nullptr) {
			return;
		}
		const ShaderCompiler::ProgramVariant& record = *_record;

		for (std::uint64_t i = 0; i < record.uniformCount; i++) {
			const ShaderCompiler::Uniform& entry = record.uniforms[i];
			VulkanUniform& uniform = _uniforms.emplace_back();
			uniform.SetName(entry.name);
			uniform._type = entry.type;
			uniform._count = std::max<std::int32_t>(entry.arraySize, 1);
			// The index in _uniforms doubles as the location, so the order of the two loops
			// matters: with 3 loose uniforms the first sampler gets location 3.
			uniform._location = std::int32_t(i);
			uniform._program = this;
			// Adds the unpadded size used for material data, not the std140 size: an array of two
			// vec3 adds 2 x 3 x 4 = 24 bytes here but takes 32 in the buffer of binding 0.
			_uniformsSize += uniform.GetMemorySize();
		}
		for (std::uint64_t j = 0; j < record.samplerCount; j++) {
			VulkanUniform& sampler = _uniforms.emplace_back();
			sampler.SetName(record.samplers[j].name);
			sampler._type = UniformType::Sampler2D;
			sampler._count = 1;
			sampler._location = std::int32_t(record.uniformCount + j);
			sampler._program = this;
			// One 32-bit value per sampler, the same as GetMemorySize() gives for it.
			_uniformsSize += 4;
		}

		_uniformBlocks.reserve(std::size_t(record.blockCount));
		for (std::uint64_t k = 0; k < record.blockCount; k++) {
			const ShaderCompiler::UniformBlock& entry = record.blocks[k];
			std::uint32_t instances = 0;
			std::uint64_t size = entry.size;
			// A nonzero stride marks a block that ends in an instance array, whose length comes
			// from the batch size. Without one, as many whole instances as fit in 65536 bytes are
			// assumed: a stride of 112 gives 585, which adds 65520 bytes to the fixed part.
			if (entry.arrayStride != 0) {
				instances = (_batchSize > 0 ? std::uint32_t(_batchSize) : 65536u / entry.arrayStride);
				size += std::uint64_t(entry.arrayStride) * instances;
			}
			VulkanUniformBlock& block = _uniformBlocks.emplace_back();
			copyName(block._name, VulkanUniformBlock::MaxNameLength, entry.name);
			block._index = std::uint32_t(k);
			// Capped at the largest signed 32-bit value because GetSize() returns the size as
			// std::int32_t.
			block._size = std::uint32_t(std::min<std::uint64_t>(size, 0x7FFFFFFF));
			_uniformBlocksSize += block._size;
			// The block's size has already been counted, so skipping the members does not change
			// the totals.
			if (_introspection == Introspection::NoUniformsInBlocks) {
				continue;
			}
			for (std::uint64_t m = 0; m < entry.memberCount; m++) {
				const ShaderCompiler::Uniform& memberEntry = entry.members[m];
				// A structure has no component count of its own, so it gets no entry.
				if (memberEntry.type == UniformType::Struct) {
					continue;
				}
				VulkanUniform& member = block._members.emplace_back();
				member.SetName(memberEntry.name);
				member._type = memberEntry.type;
				// An array sized by the batch takes the instance count worked out above; any other
				// count is at least 1, so single values and arrays are handled alike.
				member._count = (memberEntry.arraySize == ShaderCompiler::BatchSizedArray ? std::int32_t(instances) : std::max<std::int32_t>(memberEntry.arraySize, 1));
				member._location = -1;
				member._blockIndex = std::int32_t(k);
				member._offset = memberEntry.offset;
				member._program = this;
			}
		}

		for (std::uint64_t a = 0; a < record.attributeCount; a++) {
			const ShaderCompiler::Uniform& entry = record.attributes[a];
			VulkanAttribute& attribute = _attributes.emplace_back();
			copyName(attribute.name, VulkanAttribute::MaxNameLength, entry.name);
			attribute.type = entry.type;
			// For attributes the record's offset field carries the location. A negative one falls
			// back to the position in the list.
			attribute.location = (entry.offset >= 0 ? entry.offset : std::int32_t(a));
			if (attribute.location >= MaxAttributeLocation) {
				LOGW("Attribute \"{}\" of program {} has location {}, above the {} the renderer reads", attribute.name, _id, attribute.location,
					MaxAttributeLocation - 1);
				// The attribute stays in _attributes, but GetAttribute() passes over it.
				continue;
			}
			// Grows the table to reach this location. Locations 0 and 3 give four entries, with 1
			// and 2 left at their defaults and disabled.
			if (_vertexFormat.size() <= std::size_t(attribute.location)) {
				_vertexFormat.resize(std::size_t(attribute.location) + 1);
			}
			VulkanVertexFormat::Attribute& format = _vertexFormat[std::size_t(attribute.location)];
			format.location = std::uint32_t(attribute.location);
			format.components = ComponentCountOf(entry.type);
			format.enabled = true;
		}
	}

	// Works in a fixed order: modules, reflection of their bindings, the binding list from the
	// record, the check of one against the other, then the set layout and the pipeline layout. An
	// early return leaves no pipeline layout behind, which is what makes IsDrawable() false.
	void VulkanShaderProgram::BuildPipelineState()
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.device == VK_NULL_HANDLE) {
			LOGE("Cannot build Vulkan pipeline state: device is not created yet");
			return;
		}
		if (_record == nullptr || _record->vertexSpirv == nullptr || _record->fragmentSpirv == nullptr || _record->vertexSpirvWords == 0 ||
			_record->fragmentSpirvWords == 0) {
			LOGW("Program {} has no SPIR-V modules; draws with it are skipped", _id);
			return;
		}
		const ShaderCompiler::ProgramVariant& record = *_record;

		_vertexModule = createModule(state, record.vertexSpirv, record.vertexSpirvWords);
		_fragmentModule = createModule(state, record.fragmentSpirv, record.fragmentSpirvWords);
		// If just one module was made it is kept until the next Reset() or destruction, and the
		// missing one keeps the program from being drawn.
		if (_vertexModule == VK_NULL_HANDLE || _fragmentModule == VK_NULL_HANDLE) {
			LOGE("Failed to create Vulkan shader modules for program {}", _id);
			_status = Status::CompilationFailed;
			return;
		}

		// What the modules really declare: a bound uniform range must cover each block as the shader
		// reads it (a batched block spans its whole instance array, whatever the batch in use).
		SmallVector<DeclaredBinding, 8> declared;
		for (const auto& [words, count] : {std::pair{record.vertexSpirv, record.vertexSpirvWords}, std::pair{record.fragmentSpirv, record.fragmentSpirvWords}}) {
			SpirvReflection reflection;
			// A module that cannot be reflected adds no declarations, so its bindings are neither
			// checked below nor used to widen a range.
			if (!ReflectSpirv(words, count, reflection)) {
				continue;
			}
			for (const SpirvBinding& binding : reflection.bindings) {
				// The pipeline layout has a single set, number 0. The upper bound limits how far a
				// binding number can grow the table, which is indexed by it.
				if (binding.set != 0 || binding.binding >= 4096) {
					continue;
				}
				if (declared.size() <= binding.binding) {
					declared.resize(binding.binding + 1);
				}
				DeclaredBinding& entry = declared[binding.binding];
				entry.declared = true;
				entry.kind = binding.kind;
				// Both stages share one descriptor per binding, so the range has to cover the
				// larger of their two declarations.
				entry.size = std::max(entry.size, binding.size);
			}
		}
		// Gives 0 for a binding no stage declares, as the table may be shorter than the record's
		// list.
		auto declaredSize = [&declared](std::uint32_t binding) {
			return (binding < declared.size() ? declared[binding].size : 0u);
		};

		_descriptorSources.clear();
		_looseUniformLayout.clear();
		_looseUniformBlockSize = 0;
		SmallVector<VkDescriptorSetLayoutBinding, 8> bindings;
		// Made visible to both stages, so the record need not say which of them reads a binding.
		auto addBinding = [&bindings](std::uint32_t binding, VkDescriptorType type) {
			VkDescriptorSetLayoutBinding& layoutBinding = bindings.emplace_back();
			layoutBinding = {};
			layoutBinding.binding = binding;
			layoutBinding.descriptorType = type;
			layoutBinding.descriptorCount = 1;
			layoutBinding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
		};

		// Blocks start at 0 unless the loose uniforms take that binding. With loose uniforms, two
		// blocks and a sampler the numbers are 0, then 1 and 2, then 3; without loose uniforms the
		// same blocks and sampler get 0, 1 and 2.
		std::uint32_t firstBlockBinding = 0;
		if (record.uniformCount > 0) {
			_looseUniformBlockSize = LayOutLooseUniforms(record.uniforms, record.uniformCount, _looseUniformLayout);
			addBinding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
			// Takes the larger of the computed size and the size the shader declares, so the bound
			// range covers both.
			_descriptorSources.push_back(DescriptorSource{DescriptorSource::Kind::LooseUniforms, 0, -1, std::max(_looseUniformBlockSize, declaredSize(0))});
			firstBlockBinding = 1;
		}
		for (std::uint64_t k = 0; k < record.blockCount; k++) {
			const std::uint32_t binding = firstBlockBinding + std::uint32_t(k);
			addBinding(binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
			_descriptorSources.push_back(DescriptorSource{DescriptorSource::Kind::UniformBlock, binding, std::int32_t(k), declaredSize(binding)});
		}
		for (std::uint64_t j = 0; j < record.samplerCount; j++) {
			const std::uint32_t binding = firstBlockBinding + std::uint32_t(record.blockCount + j);
			addBinding(binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
			// The texture unit is separate from the binding number. A record without a unit
			// (negative) uses the sampler's place in the list.
			const std::int32_t unit = (record.samplers[j].unit >= 0 ? record.samplers[j].unit : std::int32_t(j));
			_descriptorSources.push_back(DescriptorSource{DescriptorSource::Kind::CombinedImageSampler, binding, unit, 0});
		}

		// A shader reading a binding the record does not describe, or as another kind, could not be
		// drawn without breaking the layout's rules: its draws are skipped instead.
		for (std::uint32_t binding = 0; binding < declared.size(); binding++) {
			// The check goes one way: a binding in the record that neither stage declares is
			// accepted, since an unused layout entry does no harm.
			if (!declared[binding].declared) {
				continue;
			}
			const VkDescriptorSetLayoutBinding* described = nullptr;
			for (const VkDescriptorSetLayoutBinding& layoutBinding : bindings) {
				if (layoutBinding.binding == binding) {
					described = &layoutBinding;
				}
			}
			// Kinds other than these two map to a value no entry in the binding list has, so they
			// fail the comparison below.
			const VkDescriptorType expected = (declared[binding].kind == SpirvBinding::Kind::UniformBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
				: declared[binding].kind == SpirvBinding::Kind::CombinedImageSampler ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER
				: VK_DESCRIPTOR_TYPE_MAX_ENUM);
			if (described == nullptr || described->descriptorType != expected) {
				LOGE("Program {} reads binding {} that its catalogue record does not describe; draws with it are skipped", _id, binding);
				_status = Status::CompilationFailed;
				// Drops the modules already made, so IsDrawable() is false. The imported tables
				// stay, and the program can still be queried.
				DestroyVulkanObjects();
				_descriptorSources.clear();
				return;
			}
		}

		VkDescriptorSetLayoutCreateInfo setLayoutInfo = {};
		setLayoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
		// May be 0 for a program without uniforms, blocks or samplers; Vulkan allows an empty set
		// layout, and the pipeline layout still refers to it.
		setLayoutInfo.bindingCount = std::uint32_t(bindings.size());
		setLayoutInfo.pBindings = bindings.data();
		if (state.vkCreateDescriptorSetLayout(state.device, &setLayoutInfo, nullptr, &_descriptorSetLayout) != VK_SUCCESS) {
			// A failed call may leave the output undefined, and DestroyVulkanObjects() destroys
			// whatever is not null.
			_descriptorSetLayout = VK_NULL_HANDLE;
			LOGE("Failed to create Vulkan descriptor set layout for program {}", _id);
			_status = Status::CompilationFailed;
			return;
		}
		VkPipelineLayoutCreateInfo pipelineLayoutInfo = {};
		pipelineLayoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		pipelineLayoutInfo.setLayoutCount = 1;
		pipelineLayoutInfo.pSetLayouts = &_descriptorSetLayout;
		if (state.vkCreatePipelineLayout(state.device, &pipelineLayoutInfo, nullptr, &_pipelineLayout) != VK_SUCCESS) {
			_pipelineLayout = VK_NULL_HANDLE;
			LOGE("Failed to create Vulkan pipeline layout for program {}", _id);
			// The modules and the set layout remain until the next Reset() or destruction, but
			// without a pipeline layout no draw uses them.
			_status = Status::CompilationFailed;
		}
	}

	// The pointer goes into _vertexFormat and stays valid only until that table grows or is
	// cleared, so it should not be kept across a Reset() or a new load.
	VulkanVertexFormat::Attribute* VulkanShaderProgram::GetAttribute(const char* name)
	{
		if (name == nullptr) {
			return nullptr;
		}
		for (const VulkanAttribute& attribute : _attributes) {
			if (attribute.location < 0 || attribute.location >= MaxAttributeLocation || std::strcmp(attribute.name, name) != 0) {
				continue;
			}
			// The table can be changed through GetVertexFormat(), so its length is checked again.
			// An entry added here starts disabled with 0 components, unlike those filled by
			// ImportReflection().
			if (_vertexFormat.size() <= std::size_t(attribute.location)) {
				_vertexFormat.resize(std::size_t(attribute.location) + 1);
			}
			return &_vertexFormat[std::size_t(attribute.location)];
		}
		return nullptr;
	}
}
