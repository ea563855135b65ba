// The two file-format libraries, compiled here with the project's own options. The glTF
// reader decodes no picture itself (TINYGLTF_NO_STB_IMAGE, set for the whole module): its
// images go to our picture loader.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
