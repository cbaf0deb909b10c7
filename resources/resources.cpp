// Anchor of the resource library; the resource data is added by qt_add_resources.
namespace melvora { void resourcesAnchor() {} }
